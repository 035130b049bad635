// An archive that arrives through a pipe (`cat f.wad | tovrak /dev/stdin L`, `tovrak <(cat f.wad) L`) is
// read like a file; where it cannot be held, the message says what failed, the same for every command.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

// Handed to bash as the word after the script, so it becomes $0 there and each script line can
// write "$0" without the path being pasted into it.
const std::string kBinary = TOVRAK_BINARY;

// It has to be bash and not plain sh, because the lines below use process substitution, <(...),
// and the brace range {1..70}. The exit code is that of the last command in the line.
fixtures::RunResult shell(const std::string& line, const std::string& cwd) {
    return fixtures::run_program("/bin/bash", {"-c", line, kBinary}, {.cwd = cwd});
}

class PipedArchive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures::write_file(dir / "x.wad",
                                         fixtures::build_pwad({{"THINGS", fixtures::Bytes(70, 't')},
                                                               {"LINEDEFS", fixtures::Bytes(5, 'l')}})));
    }
    fixtures::TempDir dir;
};

TEST_F(PipedArchive, IsListedPrintedAndExtractedAsTheFileItself) {
    // The listing of the plain file is the measure for both piped ones. It must not be empty,
    // since an empty `out` in the table switches the comparison off.
    const std::string listing = shell("\"$0\" x.wad L", dir.path()).out;
    ASSERT_FALSE(listing.empty());
    struct Case {
        std::string line;
        std::string out; // empty: not compared
        // For the E line this is the status of cmp and not of E: cmp holds the extracted THINGS
        // against 70 letters t, so 0 means the bytes are right.
        int code;
    } cases[] = {
        {"cat x.wad | \"$0\" /dev/stdin L", listing, 0},
        {"\"$0\" <(cat x.wad) L", listing, 0},
        {"\"$0\" <(cat x.wad) P linedefs", "lllll", 0},
        {"cat x.wad | \"$0\" /dev/stdin C", "", 4},
        {"cat x.wad | \"$0\" /dev/stdin E things >/dev/null; cmp -s THINGS <(printf 't%.0s' {1..70})", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const fixtures::RunResult r = shell(c.line, dir.path());
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PipedArchive, WhereItCannotBeHeldEveryCommandSaysWhatFailed) {
    // No directory `none` exists in the fresh working directory. The assignment stands after the
    // pipe sign, so it reaches the binary and not cat.
    const std::string no_dir = "TMPDIR=none ";
    const fixtures::RunResult listed = shell("cat x.wad | " + no_dir + "\"$0\" /dev/stdin L", dir.path());
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err,
              "tovrak: /dev/stdin: cannot hold the piped archive in none: No such file or directory\n");
    const fixtures::RunResult checked = shell("cat x.wad | " + no_dir + "\"$0\" /dev/stdin C", dir.path());
    // C reports the same cause in its own way: on standard output, in the line before its verdict,
    // and with exit code 0.
    EXPECT_EQ(checked.exit_code, 0);
    const std::vector<std::string> lines = checked.lines();
    // Without two lines, size() - 2 below would wrap around and index far outside the vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "Open: could not hold the piped archive in none: No such file or directory");
    EXPECT_EQ(lines.back(), "Unknown file type !");
}

TEST_F(PipedArchive, AnArchiveLargerThanTheRoomForItIsRefusedAndTheRoomGivenBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system needs a mount";
    ASSERT_TRUE(
        fixtures::write_file(dir / "big.wad", fixtures::build_pwad({{"BIG", fixtures::Bytes(200000, 'b')}})));
    // A temporary directory of 64 KiB in a mount namespace of its own; afterwards it must be empty and free.
    const fixtures::RunResult r = shell(
        "mkdir small && unshare -m bash -c 'mount --make-rprivate / && mount -t tmpfs -o size=64k tmpfs "
        "small && echo MOUNTED && cat big.wad | TMPDIR=small \"$0\" /dev/stdin L; echo \"rc=$?\"; "
        "ls -A small | wc -l; df --output=used small | tail -1 | tr -d \" \"' \"$0\"",
        dir.path());
    // The echo runs only once both mounts have worked, so its absence means the system refuses
    // them, which says nothing about the program.
    if (r.out.find("MOUNTED") == std::string::npos) GTEST_SKIP() << "no mount possible here";
    // After MOUNTED come the exit code, the number of names left and the blocks in use. The last
    // two differ for a file that is unlinked but still open: no name, yet its room is taken.
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"MOUNTED", "rc=1", "0", "0"})) << r.out;
    EXPECT_EQ(r.err, "tovrak: /dev/stdin: cannot hold the piped archive in small: No space left on device\n");
}

} // namespace
