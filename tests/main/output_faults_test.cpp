// Where extracted bytes go and what is claimed of them, through the binary: devices under an entry's name,
// entries that run past the archive's end, names longer than a host file name, levels refused on the way.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "output/output_file.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"
#include "tests/fixtures/variable_formats.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::RunResult;

using fixtures::run;

TEST(DeviceOutput, ADeviceThatRefusesTheKernelsCopyGetsPlainWritesAndTheirRealError) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"FULL", Bytes(5000, 'f')}})));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    // The device /dev/full is: its driver takes no sendfile, and every write fails for want of room.
    for (const char* at : {"FULL", "out/FULL"}) {
        if (::mknod((dir / at).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "no device nodes can be made here";
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"x.wad", "E", "full"},
                                                 std::vector<std::string>{"x.wad", "ED", "out", "full"}}) {
        SCOPED_TRACE(args[1]);
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        const std::string shown = args[1] == "E" ? "FULL" : "out\\FULL";
        EXPECT_NE(r.out.find("Error writing [" + shown + "]: No space left on device"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("0 files extracted."), std::string::npos) << r.out;
    }
    for (const char* at : {"FULL", "out/FULL"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / at).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << at << ": a device is written into, never replaced";
    }
    EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"x.wad", "FULL", "out", "out/FULL"}));
}

TEST(RefusedEntries, ARefusedEntryCreatesNothingAndNoLevelIsMadeButInsideTheOneBefore) {
    // The later levels of such an entry used to appear at the extraction root, and TRAIL stayed behind.
    const std::string wide(130, '\x82'); // 260 bytes in UTF-8: longer than a host file name may be
    const std::vector<std::string> refused = {"D\\A\\B\\C\\FILE", "R\\SUB\\FILE", "TRAIL\\",
                                              "NEW\\" + wide + "\\FILE", "D\\X"};
    std::vector<Entry> entries;
    for (const std::string& n : refused) entries.push_back({n, fixtures::bytes_of("refused")});
    entries.push_back({"OK\\FILE", fixtures::bytes_of("fine")});
    for (const bool into_directory : {false, true}) {
        SCOPED_TRACE(into_directory ? "ED" : "E");
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "x.pak", fixtures::build_dune2(entries)));
        const std::string root = into_directory ? dir / "dest" : dir.path();
        ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
        if (into_directory) {
            ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        }
        ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), (root + "/D").c_str()), 0);
        ASSERT_TRUE(fixtures::write_file(root + "/R", fixtures::bytes_of("a file")));
        const std::set<std::string> before = fixtures::tree(dir.path());
        const RunResult r =
            into_directory ? run(dir, {"x.pak", "ED", "dest", "*"}) : run(dir, {"x.pak", "E", "*"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.out.find("1 files extracted."), std::string::npos) << r.out;
        std::set<std::string> want = before;
        want.insert({into_directory ? "dest/OK" : "OK", into_directory ? "dest/OK/FILE" : "OK/FILE"});
        EXPECT_EQ(fixtures::tree(dir.path()), want);
        EXPECT_TRUE(fixtures::tree(dir / "elsewhere").empty());
        const std::string prefix = into_directory ? "dest\\" : "";
        EXPECT_NE(r.out.find("Error creating [" + prefix + "TRAIL\\]."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error creating [" + prefix + "D\\X]. [" + prefix + "D] is a symbolic link."),
                  std::string::npos)
            << r.out;
    }
}

TEST(LongNames, TwoNamesAlikeInTheirFirst255BytesNeverMeetInOneFileAndListWhole) {
    // Such names used to be cut to 255 characters without a word: E wrote both entries into one file and
    // said "2 files extracted".
    const std::string common(255, 'N');
    const std::string first = common + std::string(45, 'a') + ".one";
    const std::string second = common + std::string(1000, 'b') + ".two";
    const Bytes one = fixtures::bytes_of("the first entry's bytes, enough for a head of fifty-six bytes");
    const Bytes two = fixtures::bytes_of("the second entry's bytes");
    struct Case {
        const char* file;
        Bytes archive;
    } cases[] = {
        {"long.pak", fixtures::build_dune2({{first, one}, {second, two}})},
        {"long.wtn", fixtures::build_wtn({{first, one, 0, 0}, {"DIR", {}, 1, 2}, {second, two, 0, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / c.file, c.archive));
        const RunResult l = run(dir, {c.file, "L"});
        EXPECT_EQ(l.exit_code, 0) << l.err;
        ASSERT_EQ(l.lines().size(), 2u);
        EXPECT_EQ(l.lines()[0].substr(l.lines()[0].rfind('\t') + 1), first);
        EXPECT_EQ(l.lines()[1].substr(l.lines()[1].rfind('\t') + 1), second);
        // Patterns see the whole name: its end after a leading star, its start before a trailing one.
        EXPECT_EQ(run(dir, {c.file, "P", "*B.TWO"}).out, std::string(two.begin(), two.end()));
        EXPECT_EQ(run(dir, {c.file, "P", "nnn*"}).out, std::string(one.begin(), one.end()));
        // A name copied from the listing finds its entry, however long.
        EXPECT_EQ(run(dir, {c.file, "P", second}).out, std::string(two.begin(), two.end()));
        EXPECT_EQ(run(dir, {c.file, "L", first}).lines().size(), 1u);
        const RunResult only = run(dir, {c.file, "L", "*a.one", common});
        EXPECT_EQ(only.exit_code, 1);
        ASSERT_EQ(only.lines().size(), 1u);
        EXPECT_EQ(only.lines()[0].substr(0, 2), "1\t");
        EXPECT_EQ(only.err, "tovrak: " + std::string(c.file) + ": no entry matches '" + common + "'\n");

        const RunResult e = run(dir, {c.file, "E", "*"});
        EXPECT_EQ(e.exit_code, 1);
        std::string joined = e.out;
        std::erase(joined, '\n');
        EXPECT_NE(joined.find("Error creating [" + common + "]."), std::string::npos) << e.out;
        EXPECT_NE(joined.find("0 files extracted."), std::string::npos) << e.out;
        EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{c.file}));
    }
}

// Runs the binary as on a file system without nameless files; skipped where no such filter can be set.
RunResult run_without_tmpfile(const fixtures::TempDir& dir, const std::vector<std::string>& args,
                              fixtures::RunOptions opt = {}) {
    std::vector<std::string> all = {TOVRAK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    opt.cwd = dir.path();
    RunResult r = fixtures::run_program(TOVRAK_NO_TMPFILE, all, opt);
    EXPECT_FALSE(r.timed_out);
    return r;
}

using fixtures::exists;

TEST(NamedTemporaries, ARunNeverTakesAnotherLiveRunsTemporary) {
    fixtures::TempDir dir;
    const Bytes theirs(30000, 't');
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"SAME", theirs}})));
    // Another run, live, half-way through writing SAME under a named temporary.
    extraction::use_named_temporaries_for_test(true);
    CVeskFiles archive;
    extraction::OutputFile mine;
    const int dirfd = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    ASSERT_TRUE(mine.open(dirfd, "SAME", archive));
    extraction::use_named_temporaries_for_test(false);
    ASSERT_TRUE(exists(dir / ".SAME.tovrak-tmp"));
    ASSERT_EQ(::write(mine.fd(), "half", 4), 4);

    const RunResult r = run_without_tmpfile(dir, {"x.wad", "E", "same"});
    if (r.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_NE(r.out.find("Extracted [SAME]"), std::string::npos) << r.out;
    EXPECT_EQ(fixtures::read_bytes(dir / "SAME"), theirs);
    // The live run's temporary is still its own, under its name, and puts its bytes in place at the end.
    EXPECT_EQ(fixtures::read_text(dir / ".SAME.tovrak-tmp"), "half");
    ASSERT_EQ(::write(mine.fd(), " and the rest", 13), 13);
    EXPECT_TRUE(mine.commit());
    ::close(dirfd);
    EXPECT_EQ(fixtures::read_text(dir / "SAME"), "half and the rest");
    EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"x.wad", "SAME"}));
}

TEST(NamedTemporaries, ATemporaryLeftByAKilledRunIsRemovedByTheNextRunThatWritesTheFile) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_sparse_pwad(dir / "big.wad", 1u << 30));
    const Bytes small(40000, 's');
    ASSERT_TRUE(fixtures::write_file(dir / "small.wad", fixtures::build_pwad({{"BIG", small}})));
    const std::string temp = dir / ".BIG.tovrak-tmp";
    fixtures::RunOptions opt;
    opt.signal_when = [&](pid_t) {
        struct stat st {};
        return ::stat(temp.c_str(), &st) == 0 && st.st_size >= (8 << 20);
    };
    opt.send_signal = SIGKILL;
    const RunResult killed = run_without_tmpfile(dir, {"big.wad", "E", "big"}, opt);
    if (killed.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_TRUE(exists(temp)) << "a kill leaves the temporary behind";
    const RunResult next = run_without_tmpfile(dir, {"small.wad", "E", "big"});
    EXPECT_NE(next.out.find("Extracted [BIG]"), std::string::npos) << next.out;
    EXPECT_EQ(fixtures::read_bytes(dir / "BIG"), small);
    EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"big.wad", "small.wad", "BIG"}));
}

// X, B and the edits set no handlers of the console's: a terminating signal during the rewrite of an
// archive on such a file system would leave its named temporary, as large as the archive, beside it.
TEST(NamedTemporaries, ATerminatingSignalDuringAnEditRemovesTheTemporary) {
    fixtures::TempDir dir;
    // Bytes, not a hole: the edit keeps holes without copying them.
    ASSERT_TRUE(fixtures::write_filled_pwad(dir / "big.wad", 96u << 20));
    fixtures::write_text(dir / "new", "new");
    struct stat was {};
    ASSERT_EQ(::stat((dir / "big.wad").c_str(), &was), 0);
    const std::string temp = dir / ".big.wad.tovrak-tmp";
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        fixtures::RunOptions opt;
        opt.signal_when = [&](pid_t) {
            struct stat st {};
            return ::stat(temp.c_str(), &st) == 0 && st.st_size >= (8 << 20);
        };
        opt.send_signal = sig;
        const RunResult r = run_without_tmpfile(dir, {"big.wad", "R", "BIG", "new"}, opt);
        if (r.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r.signal, sig) << r.err;
        EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"big.wad", "new"}));
        struct stat now {};
        ASSERT_EQ(::stat((dir / "big.wad").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_size, was.st_size);
    }
}

// X whose manifest cannot be written whole (here it outgrows the file size limit, where the entries fit)
// leaves no temporary of it in the directory.
TEST(NamedTemporaries, XWhoseManifestFailsLeavesNoTemporaryOfIt) {
    fixtures::TempDir dir;
    std::vector<Entry> lumps;
    for (int k = 0; k < 400; ++k) lumps.push_back({"L" + std::to_string(k), Bytes(10, 1)});
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad(lumps)));
    fixtures::RunOptions opt;
    opt.cwd = dir.path();
    const RunResult r = fixtures::run_program(
        "/bin/sh", {"-c", "ulimit -f 10 && exec \"$0\" \"$1\" x.wad X out", TOVRAK_NO_TMPFILE, TOVRAK_BINARY},
        opt);
    if (r.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write out/manifest.tsv: File too large"), std::string::npos) << r.err;
    const std::set<std::string> files = fixtures::tree(dir / "out");
    EXPECT_EQ(files.size(), lumps.size());
    EXPECT_EQ(files.count(".manifest.tsv.tovrak-tmp"), 0u);
}

} // namespace
