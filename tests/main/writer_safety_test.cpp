// What the writers keep and refuse, through the binary: the old file's ACL and extended attributes, the
// holes of a sparse archive, no temporary of a two-file archive after a signal, the manifest's name only
// as a regular file, names extraction would refuse, a terminal as the new bytes, a hostile manifest.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // From a pipe, as before.
    const RunResult piped = shell(dir, "printf new | \"$0\" x.wad R ONE -");
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
}

} // namespace
