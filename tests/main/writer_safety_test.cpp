// What the writers keep and refuse, through the binary: the old file's ACL and extended attributes, the
// holes of a sparse archive, no temporary of a two-file archive after a signal, the manifest's name only
// as a regular file, names extraction would refuse, a terminal as the new bytes, a hostile manifest.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "output/temp_file.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args,
              fixtures::RunOptions opt = {}) {
    opt.cwd = dir.path();
    if (opt.timeout_seconds == 60) opt.timeout_seconds = 20;
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
    EXPECT_FALSE(r.timed_out) << args[1];
    return r;
}

// Runs a shell line with $0 the binary, in `dir`.
RunResult shell(const fixtures::TempDir& dir, const std::string& line) {
    fixtures::RunOptions opt;
    opt.cwd = dir.path();
    opt.timeout_seconds = 20;
    RunResult r = fixtures::run_program("/bin/sh", {"-c", line, TOVRAK_BINARY}, opt);
    EXPECT_FALSE(r.timed_out) << line;
    return r;
}

Bytes small_wad() { return fixtures::build_pwad({{"ONE", Bytes(40, 1)}, {"TWO", Bytes(30, 2)}}); }

// ---- ACLs and extended attributes ----

// The attributes a writer keeps: the ACL and the user's own (a label of the system's is the new file's).
std::map<std::string, std::string> attributes(const std::string& path) {
    std::map<std::string, std::string> out;
    char names[65536];
    const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        const std::string name = names + at;
        if (name.rfind("user.", 0) != 0 && name != "system.posix_acl_access") continue;
        char value[65536];
        const ssize_t v = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = v >= 0 ? std::string(value, static_cast<std::size_t>(v)) : "?";
    }
    return out;
}

// Gives `path` an ACL that denies nobody everything, and a user attribute; false where the file system
// takes either not.
bool deny_nobody(const std::string& path) {
    const RunResult r = fixtures::run_program("/usr/bin/setfacl", {"-m", "u:nobody:---", path});
    return r.exit_code == 0 && ::setxattr(path.c_str(), "user.tovrak", "kept", 4, 0) == 0;
}

TEST(Attributes, EveryWriterKeepsTheOldFilesAclAndExtendedAttributes) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> kept; // the files given the ACL before, and checked after
    };
    const std::vector<Case> cases = {
        {"R", {"x.wad", "R", "ONE", "new"}, {"x.wad"}},
        {"A", {"x.wad", "A", "NEW", "new"}, {"x.wad"}},
        {"D", {"x.wad", "D", "TWO"}, {"x.wad"}},
        {"N", {"x.wad", "N", "ONE", "UNO"}, {"x.wad"}},
        {"B over an archive", {"x.wad", "B", "src"}, {"x.wad"}},
        {"A of an index and its data file", {"g.idx", "A", "-", "new"}, {"g.idx", "g.img"}},
        {"E over a file", {"x.wad", "E", "ONE"}, {"ONE"}},
        {"ED over a file", {"x.wad", "ED", "out", "ONE"}, {"out/ONE"}},
        {"X over its files", {"x.wad", "X", "xd"}, {"xd/ONE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
        const fixtures::RollArchive roll = fixtures::build_roll(
            {{"", Bytes(40, 1)}, {"", Bytes(30, 2)}, {"", Bytes(20, 3)}, {"", Bytes(10, 4)}});
        ASSERT_TRUE(fixtures::write_file(dir / "g.idx", roll.index));
        ASSERT_TRUE(fixtures::write_file(dir / "g.img", roll.data));
        fixtures::write_text(dir / "new", "new");
        ASSERT_EQ(run(dir, {"x.wad", "X", "src"}).exit_code, 0);
        ASSERT_EQ(run(dir, {"x.wad", "X", "xd"}).exit_code, 0);
        ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
        fixtures::write_text(dir / "ONE", "old");
        fixtures::write_text(dir / "out/ONE", "old");
        for (const std::string& f : c.kept) {
            if (!deny_nobody(dir / f)) GTEST_SKIP() << "no ACLs or user attributes here";
        }
        std::vector<std::map<std::string, std::string>> before;
        for (const std::string& f : c.kept) before.push_back(attributes(dir / f));
        const RunResult r = run(dir, c.args);
        // E ends with 1 after extracting, as it always has.
        EXPECT_EQ(r.exit_code, c.args[1][0] == 'E' ? 1 : 0) << r.err << r.out;
        if (c.args[1][0] == 'E') {
            EXPECT_NE(r.out.find("Extracted ["), std::string::npos) << r.out;
        }
        for (std::size_t k = 0; k < c.kept.size(); ++k) {
            SCOPED_TRACE(c.kept[k]);
            EXPECT_EQ(attributes(dir / c.kept[k]), before[k]);
        }
        // Denied before, denied after.
        fixtures::RunOptions as_nobody;
        as_nobody.as_nobody = true;
        const RunResult read = fixtures::run_program("/bin/cat", {dir / c.kept[0]}, as_nobody);
        EXPECT_NE(read.exit_code, 0) << c.kept[0] << " can be read by the user the ACL denies";
    }
}

// A file that had no ACL gets none from its directory's default when it is replaced.
TEST(Attributes, AReplacedFileTakesNoAclFromItsDirectorysDefault) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    fixtures::write_text(dir / "new", "new");
    if (fixtures::run_program("/usr/bin/setfacl", {"-d", "-m", "u:nobody:---", dir.path()}).exit_code != 0)
        GTEST_SKIP() << "no default ACLs here";
    ASSERT_TRUE(attributes(dir / "x.wad").empty());
    fixtures::write_text(dir / "ONE", "old");
    ASSERT_EQ(fixtures::run_program("/usr/bin/setfacl", {"-b", dir / "ONE"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"x.wad", "R", "ONE", "new"}).exit_code, 0);
    EXPECT_NE(run(dir, {"x.wad", "E", "ONE"}).out.find("Extracted [ONE]"), std::string::npos);
    EXPECT_TRUE(attributes(dir / "x.wad").empty());
    EXPECT_TRUE(attributes(dir / "ONE").empty());
}

// Where the new file cannot be given an attribute the old one has (here no attribute can be set), the
// write is refused, says which and why, and leaves the old file as it was.
TEST(Attributes, AWriteThatCannotKeepAnAttributeIsRefusedAndLeavesTheOldFile) {
    fixtures::TempDir dir;
    const Bytes wad = small_wad();
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    fixtures::write_text(dir / "ONE", "old");
    fixtures::write_text(dir / "new", "new");
    for (const char* f : {"x.wad", "ONE"}) {
        if (::setxattr((dir / f).c_str(), "user.tovrak", "kept", 4, 0) != 0)
            GTEST_SKIP() << "no user attributes here";
    }
    fixtures::RunOptions opt;
    opt.cwd = dir.path();
    const auto refused = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--no-setxattr", TOVRAK_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        return fixtures::run_program(TOVRAK_NO_TMPFILE, all, opt);
    };
    const RunResult r = refused({"x.wad", "R", "ONE", "new"});
    if (r.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "tovrak: x.wad: not changed: its extended attribute user.tovrak cannot be kept on the new "
              "file, which replaces it by a rename: Operation not supported\n");
    const RunResult b = refused({"x.wad", "B", "."});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("its extended attribute user.tovrak cannot be kept"), std::string::npos) << b.err;
    EXPECT_TRUE(fixtures::read_bytes(dir / "x.wad") == wad);
    const RunResult e = refused({"x.wad", "E", "ONE"});
    std::string shown = e.out;
    std::erase(shown, '\n'); // the transcript's lines end at 80 columns
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_NE(shown.find("Error writing [ONE]: the old file's extended attribute user.tovrak cannot be kept: "
                         "Operation not supported"),
              std::string::npos)
        << e.out;
    EXPECT_NE(shown.find("0 files extracted."), std::string::npos) << e.out;
    EXPECT_EQ(fixtures::read_text(dir / "ONE"), "old");
    EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"x.wad", "ONE", "new"}));
    // A file that has none is written as ever.
    EXPECT_EQ(refused({"y.wad", "B", "."}).exit_code, 0);
}

// ---- The manifest's name ----

TEST(ManifestName, XRefusesAPipeADeviceOrALinkStandingAtTheManifestsNameBeforeWritingAnything) {
    struct Case {
        const char* what;
        int (*make)(const char* path);
    };
    const Case cases[] = {
        {"pipe", [](const char* p) { return ::mkfifo(p, 0644); }},
        {"device", [](const char* p) { return ::mknod(p, S_IFCHR | 0666, makedev(1, 3)); }},
        {"link", [](const char* p) { return ::symlink("elsewhere", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
        ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
        if (c.make((dir / "out/manifest.tsv").c_str()) != 0) {
            EXPECT_STREQ(c.what, "device") << "only a device node may be refused to a test";
            continue;
        }
        const RunResult r = run(dir, {"x.wad", "X", "out"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "tovrak: x.wad: cannot write out/manifest.tsv: something that is not a regular file "
                         "stands there (a manifest is written only as one)\n");
        EXPECT_EQ(fixtures::tree(dir / "out"), (std::set<std::string>{"manifest.tsv"}));
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "out/manifest.tsv").c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

// ---- Names ----

TEST(StoredNames, AAndNRefuseANameThatEAndXWouldNotExtractAndChangeNothing) {
    struct Case {
        std::string name;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"", "is empty"},
        {"../x", "has a '..' level, which leads out of the directory it is extracted to"},
        {"maps\\..\\..\\x", "has a '..' level, which leads out of the directory it is extracted to"},
        {"/etc/x", "begins with a separator, as a path from the root does"},
        {"\\x", "begins with a separator, as a path from the root does"},
        {"C:x", "begins with a drive prefix"},
        {"maps/", "ends with a separator, with no file name after it"},
    };
    fixtures::TempDir dir;
    const Bytes pak = fixtures::build_quake_pak({{"maps/a.bsp", Bytes(10, 'a')}});
    ASSERT_TRUE(fixtures::write_file(dir / "x.pak", pak));
    fixtures::write_text(dir / "new", "new");
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"x.pak", "N", "#1", c.name},
                                                     std::vector<std::string>{"x.pak", "A", c.name, "new"}}) {
            SCOPED_TRACE(args[1] + " '" + c.name + "'");
            const RunResult r = run(dir, args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "tovrak: x.pak: the name '" + c.name + "' " + c.why +
                                 ": E and X would not extract the entry under it\n");
            EXPECT_EQ(fixtures::read_bytes(dir / "x.pak"), pak);
        }
    }
    // A name with levels that stay below is taken.
    const RunResult ok = run(dir, {"x.pak", "N", "#1", "maps/b..c/d.bsp"});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
}

// ---- Standard input ----

TEST(StandardInput, RAndAWithATerminalAsTheNewBytesAreUsageErrorsThatWaitForNothing) {
    fixtures::TempDir dir;
    const Bytes wad = small_wad();
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    // The master side of a new pseudo-terminal is a terminal too; nothing is ever typed into it.
    for (const char* word : {"R ONE", "A NEW"}) {
        SCOPED_TRACE(word);
        const RunResult r = shell(dir, std::string("exec \"$0\" x.wad ") + word + " - < /dev/ptmx");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err,
                  std::string("tovrak: x.wad: ") + word[0] +
                      " - reads the new bytes from standard input: give them from a file or a pipe, not "
                      "from the terminal\n");
        EXPECT_EQ(fixtures::read_bytes(dir / "x.wad"), wad);
    }
    // A terminal by its name, as the file of the new bytes, waits for nothing either.
    for (const char* word : {"R ONE", "A NEW"}) {
        SCOPED_TRACE(word);
        const RunResult r = shell(dir, std::string("exec \"$0\" x.wad ") + word + " /dev/ptmx");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, std::string("tovrak: x.wad: ") + word[0] +
                             " /dev/ptmx is a terminal: give the new bytes from a file or a pipe\n");
        EXPECT_EQ(fixtures::read_bytes(dir / "x.wad"), wad);
    }
    // From a pipe, as before.
    const RunResult piped = shell(dir, "printf new | \"$0\" x.wad R ONE -");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
}

// ---- A hostile manifest ----

// B reads a manifest a line at a time and checks the format's count at the entry that passes it and every
// line's length as it goes: ten million entry lines for an LBX, or one line of 300 MB (a hole, here), are
// refused at their line within 64 MiB of address space (both took gigabytes when the whole manifest was
// read first).
TEST(HostileManifest, BRefusesAtTheLineThatPassesACountOrTheLineLengthInLittleMemory) {
    fixtures::TempDir dir;
    const RunResult small = shell(dir, "ulimit -v 65536 && exec \"$0\" --version");
    if (small.exit_code != 0) GTEST_SKIP() << "the binary does not start within 64 MiB (a sanitizer build)";
    struct Case {
        const char* what;
        std::string make; // a shell command that writes the manifest m.tsv
        std::string archive;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"ten million entries for an LBX",
         "{ printf 'format\\tlbx\\n'; yes \"$(printf 'A\\tfile')\" | head -n 10000000; } > m.tsv", "out.lbx",
         "m.tsv:65537: more entries than "},
        {"a line of 300 MB", "printf 'format\\tpwad\\n' > m.tsv && truncate -s 314572800 m.tsv", "out.wad",
         "m.tsv:2: the line is longer than 1048576 bytes, which no manifest line is\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(shell(dir, c.make).exit_code, 0);
        const RunResult r = shell(dir, "ulimit -v 65536 && exec \"$0\" " + c.archive + " B m.tsv");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.substr(0, 8 + c.refusal.size()), "tovrak: " + c.refusal);
        EXPECT_EQ(fixtures::tree(dir.path()), std::set<std::string>{"m.tsv"});
    }
}

// ---- Two files written together ----

// What a writer of an index and its data file holds at its steps, in a child process that the signal then
// ends: both temporaries named (as without nameless files), or the data file put in place by an exchange,
// the old one waiting under its temporary name, and the index named for its own exchange (between the two
// renames). Every temporary goes.
TEST(PairTemporaries, ASignalRemovesBothTemporariesOfAPairAtEveryStep) {
    for (const bool nameless : {false, true}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(nameless ? "between the renames, " : "both named, ") + strsignal(sig));
            fixtures::TempDir dir;
            fixtures::write_text(dir / "g.idx", "old index");
            fixtures::write_text(dir / "g.img", "old data");
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                extraction::use_named_temporaries_for_test(!nameless);
                const int d = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                extraction::FileName data{};
                extraction::FileName index{};
                std::snprintf(data.data(), data.size(), "g.img");
                std::snprintf(index.data(), index.size(), "g.idx");
                extraction::TempFile data_temp;
                extraction::TempFile index_temp;
                const int fd = data_temp.create(d, data);
                const int fi = index_temp.create(d, index);
                if (d < 0 || fd < 0 || fi < 0 || ::write(fd, "new data", 8) != 8) ::_exit(3);
                if (nameless && (!data_temp.name_beside(fd, d, data) ||
                                 ::renameat2(d, data_temp.temp(), d, "g.img", RENAME_EXCHANGE) != 0 ||
                                 !index_temp.name_beside(fi, d, index)))
                    ::_exit(4);
                std::raise(sig);
                ::_exit(5);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"g.idx", "g.img"}));
            EXPECT_EQ(fixtures::read_text(dir / "g.idx"), "old index");
            // The new data file, in place before the index: the old index reads what it always read there.
            EXPECT_EQ(fixtures::read_text(dir / "g.img"), nameless ? "new data" : "old data");
        }
    }
}

// A: the data file's temporary is copied into while the index's waits beside it; a signal then leaves
// neither, with nameless files or without them.
TEST(PairTemporaries, ASignalDuringAnAddToARollCageArchiveLeavesNoTemporary) {
    constexpr std::uint32_t kBig = 96u << 20; // written bytes, not a hole: the edit copies them
    fixtures::TempDir dir;
    {
        Bytes index;
        for (std::uint32_t k = 0; k < 4; ++k) {
            fixtures::put_le32(index, k == 0 ? 0 : kBig + 16 * (k - 1));
            fixtures::put_le32(index, k == 0 ? kBig : 16);
            fixtures::put_le32(index, 0x33333333);
            fixtures::put_le32(index, 0x44444444);
        }
        ASSERT_TRUE(fixtures::write_file(dir / "g.idx", index));
        ASSERT_TRUE(fixtures::write_filled_pwad(dir / "g.img", kBig + 48 - 12 - 16));
    }
    fixtures::write_text(dir / "new", "new");
    const Bytes index = fixtures::read_bytes(dir / "g.idx");
    const std::string listed = run(dir, {"g.idx", "L"}).out;
    const std::string first = "1\t0\t" + std::to_string(kBig) + "\t";
    ASSERT_EQ(listed.substr(0, first.size()), first);
    for (const bool nameless : {true, false}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(nameless ? "nameless, " : "named, ") + strsignal(sig));
            fixtures::RunOptions opt;
            opt.cwd = dir.path();
            opt.signal_when = [](pid_t pid) { return fixtures::writing_new_file(pid, off_t{8} << 20); };
            opt.send_signal = sig;
            const std::vector<std::string> args = {TOVRAK_BINARY, "g.idx", "A", "-", "new"};
            const RunResult r =
                nameless ? fixtures::run_program(TOVRAK_BINARY, {args.begin() + 1, args.end()}, opt)
                         : fixtures::run_program(TOVRAK_NO_TMPFILE, args, opt);
            if (r.exit_code == 126) GTEST_SKIP() << "no seccomp filter here";
            EXPECT_EQ(r.signal, sig) << r.err;
            EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"g.idx", "g.img", "new"}));
            EXPECT_TRUE(fixtures::read_bytes(dir / "g.idx") == index);
        }
    }
    EXPECT_EQ(run(dir, {"g.idx", "L"}).out, listed);
}

// ---- Holes ----

// An edit of a sparse archive copies its data and leaves its holes: a 512 MiB hole stays one through A,
// R, N and D.
TEST(SparseArchive, EveryEditKeepsTheHolesOfTheOldArchive) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_sparse_pwad(dir / "big.wad", 512u << 20));
    const auto allocated = [&] {
        struct stat st {};
        EXPECT_EQ(::stat((dir / "big.wad").c_str(), &st), 0);
        return static_cast<std::uint64_t>(st.st_blocks) * 512;
    };
    if (allocated() > (std::uint64_t{1} << 20)) GTEST_SKIP() << "this file system keeps no holes";
    fixtures::write_text(dir / "three", "abc");
    fixtures::write_text(dir / "four", "abcd");
    const std::vector<std::vector<std::string>> edits = {
        {"A", "NEW", "three"}, {"R", "NEW", "four"}, {"N", "BIG", "HOLE"}, {"D", "NEW"}};
    for (const std::vector<std::string>& edit : edits) {
        SCOPED_TRACE(edit[0]);
        std::vector<std::string> args = {"big.wad"};
        args.insert(args.end(), edit.begin(), edit.end());
        const RunResult r = run(dir, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_LT(allocated(), std::uint64_t{1} << 20);
    }
    EXPECT_EQ(run(dir, {"big.wad", "L"}).out, "1\t12\t" + std::to_string(512u << 20) + "\tHOLE\n");
}

} // namespace
