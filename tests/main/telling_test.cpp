// What the writers say of what happened: the hard links an edit leaves with the old bytes, the files below
// a manifest's directory that a build leaves out, and the messages of refusals that used to mislead.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args,
              fixtures::RunOptions opt = {}) {
    opt.cwd = dir.path();
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
    EXPECT_FALSE(r.timed_out);
    return r;
}

Bytes small_wad() { return fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}}); }

// An edit gives the archive's name to a new file: a second name of the old one keeps the old bytes, and
// the edit says so; an archive of one name hears nothing.
TEST(Telling, AnEditOfAnArchiveWithOtherHardLinksSaysTheyKeepTheOldBytes) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    ASSERT_EQ(::link((dir / "x.wad").c_str(), (dir / "y.wad").c_str()), 0);
    ASSERT_EQ(::link((dir / "x.wad").c_str(), (dir / "z.wad").c_str()), 0);
    const RunResult r = run(dir, {"x.wad", "N", "ONE", "UNO"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              "tovrak: x.wad: x.wad was replaced by a new file: its 2 other hard links still hold the old "
              "bytes\n");
    EXPECT_EQ(fixtures::read_bytes(dir / "y.wad"), small_wad());
    EXPECT_EQ(run(dir, {"x.wad", "L", "UNO"}).exit_code, 0);

    const RunResult again = run(dir, {"x.wad", "D", "TWO"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
}

// B over an existing archive gives its name to a new file too, and says so alike; a new archive, or one
// that B refuses to write, hears nothing.
TEST(Telling, BOverAnArchiveWithOtherHardLinksSaysTheyKeepTheOldBytes) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    ASSERT_EQ(run(dir, {"x.wad", "X", "out"}).exit_code, 0);
    fixtures::write_text(dir / "out/TWO", "changed");
    ASSERT_EQ(::link((dir / "x.wad").c_str(), (dir / "y.wad").c_str()), 0);
    const RunResult refused = run(dir, {"x.wad", "B", "out/missing.tsv"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err.find("hard link"), std::string::npos) << refused.err;

    const RunResult r = run(dir, {"x.wad", "B", "out"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              "tovrak: x.wad: x.wad was replaced by a new file: its 1 other hard link still holds the old "
              "bytes\n");
    EXPECT_EQ(fixtures::read_bytes(dir / "y.wad"), small_wad());
    EXPECT_EQ(run(dir, {"x.wad", "P", "TWO"}).out, "changed");

    const RunResult again = run(dir, {"x.wad", "B", "out"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    const RunResult fresh = run(dir, {"new.wad", "B", "out"});
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.err, "");

    // A RollCage data file of two names, which B replaces beside its index.
    const fixtures::RollArchive roll =
        fixtures::build_roll({{"", Bytes(30, 1)}, {"", Bytes(20, 2)}, {"", Bytes(9, 3)}, {"", Bytes(5, 4)}});
    ASSERT_TRUE(fixtures::write_file(dir / "g.idx", roll.index));
    ASSERT_TRUE(fixtures::write_file(dir / "g.img", roll.data));
    ASSERT_EQ(run(dir, {"g.idx", "X", "roll"}).exit_code, 0);
    ASSERT_EQ(::link((dir / "g.img").c_str(), (dir / "h.img").c_str()), 0);
    const RunResult pair = run(dir, {"g.idx", "B", "roll"});
    EXPECT_EQ(pair.exit_code, 0) << pair.err;
    EXPECT_EQ(pair.err,
              "tovrak: g.idx: g.img was replaced by a new file: its 1 other hard link still holds the "
              "old bytes\n");
    EXPECT_EQ(fixtures::read_bytes(dir / "h.img"), roll.data);
}

// Each refusal says what is really wrong; B writes nothing, and X leaves the archive whole.
TEST(Telling, RefusalsNameTheirRealCause) {
    struct Case {
        const char* what;
        std::function<void(const fixtures::TempDir&)> set_up;
        std::vector<std::string> args;
        std::string said; // the whole report
    };
    const std::vector<Case> cases = {
        {"X onto the archive it reads",
         [](const fixtures::TempDir& d) {
             ASSERT_TRUE(fixtures::write_file(d / "x.wad", fixtures::build_pwad({{"x.wad", Bytes(60, 1)}})));
         },
         {"x.wad", "X", "."},
         "tovrak: x.wad: cannot write entry #1 to ./x.wad: it is the archive being unpacked\n"},
        {"B of a directory holding a link out",
         [](const fixtures::TempDir& d) {
             ::mkdir((d / "dir").c_str(), 0755);
             fixtures::write_text(d / "dir/a", "a");
             ASSERT_EQ(::symlink("/etc/passwd", (d / "dir/out").c_str()), 0);
         },
         {"n.wad", "B", "dir"},
         "tovrak: dir/out: a link leads out of the directory being packed\n"},
        {"a lump given as the manifest",
         [](const fixtures::TempDir& d) { ASSERT_TRUE(fixtures::write_file(d / "lump", Bytes(40, 0))); },
         {"n.wad", "B", "lump"},
         "tovrak: lump: not a manifest: it holds a zero byte before any format line (a manifest is text "
         "that begins with 'format', a tab and the format's word, as X writes it)\n"},
        {"a named pipe as the manifest",
         [](const fixtures::TempDir& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0); },
         {"n.wad", "B", "pipe"},
         "tovrak: pipe: not a manifest: B reads a manifest only from a regular file (this is a pipe, a "
         "device or a socket)\n"},
        {"a directory packed as .wad2",
         [](const fixtures::TempDir& d) {
             ::mkdir((d / "dir").c_str(), 0755);
             fixtures::write_text(d / "dir/a", "a");
         },
         {"n.wad2", "B", "dir"},
         "tovrak: n.wad2: a directory is packed only into an archive named .pak, .wad, .grp, .lbx, .vol, "
         ".swn, .idx (the extension .wad2 is none of them); the other formats that B writes (wad2, dune2, "
         "dat, wad3, lbxmoo, datw, datjnr) are named by --format WORD after the directory, or built from a "
         "manifest: put one in the directory, beginning with 'format', a tab and the format's word (X writes "
         "one when it unpacks such an archive)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        c.set_up(dir);
        const std::set<std::string> before = fixtures::tree(dir.path());
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.said);
        if (c.args[1] == "B") {
            EXPECT_EQ(fixtures::tree(dir.path()), before);
        } else {
            EXPECT_EQ(run(dir, {c.args[0], "L"}).exit_code, 0);
        }
    }
}

// An edit or a build that the directory's permissions stop names the directory, since the archive itself
// may be writable: the new archive is a new file beside it.
TEST(Telling, AWriteThatTheDirectoryRefusesSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
    fixtures::TempDir dir;
    ::mkdir((dir / "ro").c_str(), 0755);
    ASSERT_TRUE(fixtures::write_file(dir / "ro/x.wad", small_wad()));
    ::chmod((dir / "ro/x.wad").c_str(), 0666);
    const std::string real = std::filesystem::canonical(dir / "ro").string();
    const std::string because = "the directory " + real +
                                " takes no new file from this user (Permission denied): an archive is "
                                "written as a new file beside the old one, then renamed over it\n";
    fixtures::RunOptions nobody;
    nobody.as_nobody = true;
    const RunResult edit = run(dir, {"ro/x.wad", "N", "ONE", "UNO"}, nobody);
    EXPECT_EQ(edit.exit_code, 1);
    EXPECT_EQ(edit.err, "tovrak: ro/x.wad: not changed: " + because);
    EXPECT_EQ(fixtures::read_bytes(dir / "ro/x.wad"), small_wad());
}

// A write that has taken more than half a second shows how far it is on a terminal's standard error, and
// wipes the line at its end; standard error that is a pipe gets nothing of it. The run is made long by its
// input, which arrives late through a pipe, or by its first write into a file, which slow_write holds back;
// it runs in a pseudo-terminal that script(1) opens. Each writer edits an archive of its own, all at once.
TEST(Telling, WritersShowProgressOnATerminalAndNowhereElse) {
    if (fixtures::run_program("/bin/sh", {"-c", "command -v script"}).exit_code != 0)
        GTEST_SKIP() << "script is not installed";
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    ASSERT_EQ(run(dir, {"x.wad", "X", "out"}).exit_code, 0);
    const std::string late = "(sleep 0.6; echo late) | " TOVRAK_BINARY " ";
    const std::string slow = TOVRAK_SLOW_WRITE " 600 " TOVRAK_BINARY " ";
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"B", slow + "B.wad B out"}, {"R", late + "R.wad R ONE -"},   {"A", late + "A.wad A NEW -"},
        {"D", slow + "D.wad D TWO"}, {"N", slow + "N.wad N ONE UNO"},
    };
    std::vector<RunResult> tty(runs.size());
    std::vector<RunResult> piped(runs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] {
            const std::filesystem::path archive = dir / (runs[i].first + ".wad");
            fixtures::write_file(archive, small_wad());
            tty[i] = fixtures::run_program("/bin/sh",
                                           {"-c", "script -qefc \"$0\" /dev/null </dev/null", runs[i].second},
                                           {.cwd = dir.path()});
            fixtures::write_file(archive, small_wad());
            piped[i] = fixtures::run_program("/bin/sh", {"-c", runs[i].second}, {.cwd = dir.path()});
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].second);
        if (tty[i].exit_code == 126) GTEST_SKIP() << "no seccomp filter here: " << tty[i].out;
        EXPECT_EQ(tty[i].exit_code, 0) << tty[i].out;
        const std::size_t at = tty[i].out.find("\rtovrak: " + runs[i].first + ": ");
        ASSERT_NE(at, std::string::npos) << tty[i].out;
        EXPECT_NE(tty[i].out.find("bytes written)\r\033[K", at), std::string::npos) << tty[i].out;
        EXPECT_EQ(piped[i].exit_code, 0) << piped[i].err;
        EXPECT_EQ(piped[i].err, "");
    }
}

// B from a manifest names the files below its directory that the manifest leaves out: the first five by
// name and how many more. Names beginning with a dot are passed over, and so is the archive being built.
TEST(Telling, ABuildFromAManifestSaysWhichFilesBelowItAreLeftOut) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    ASSERT_EQ(run(dir, {"x.wad", "X", "out"}).exit_code, 0);
    const RunResult whole = run(dir, {"out/x.wad", "B", "out"});
    EXPECT_EQ(whole.exit_code, 0) << whole.err;
    EXPECT_EQ(whole.err, "");

    ::mkdir((dir / "out/sub").c_str(), 0755);
    ::mkdir((dir / "out/.git").c_str(), 0755);
    for (const char* name : {"NEW.LMP", "sub/b", "sub/a", "c", "d", "e", ".hidden", ".git/config"})
        fixtures::write_text(dir / ("out/" + std::string(name)), "x");
    ASSERT_EQ(::symlink("NEW.LMP", (dir / "out/link").c_str()), 0);
    const RunResult r = run(dir, {"out/x.wad", "B", "out"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "tovrak: out/manifest.tsv: 7 files below out are not named in the manifest, so not in "
                     "the archive: NEW.LMP, c, d, e, link, and 2 more\n");
    EXPECT_EQ(run(dir, {"out/x.wad", "L"}).lines().size(), 2u);
}

} // namespace
