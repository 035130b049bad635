// GL: the list of entry names written into a text file, through the real binary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::RunResult;
using Lines = std::vector<std::string>;

class ListCommand : public ::testing::Test {
protected:
    void SetUp() override {
        archive = dir / "game.wad";
        ASSERT_TRUE(fixtures::write_file(archive, fixtures::build_pwad({{"A.TEX", fixtures::bytes_of("a")},
                                                                        {"b.rsd", fixtures::bytes_of("bb")},
                                                                        {"C.TXT", {}},
                                                                        {"d.Tex", fixtures::bytes_of("dddd")},
                                                                        {"E", {}}})));
    }

    RunResult gl(const std::vector<std::string>& operands) {
        std::vector<std::string> args = {"game.wad", "GL"};
        args.insert(args.end(), operands.begin(), operands.end());
        RunResult r = fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        return r;
    }

    // The transcript after the banner and the Opening line.
    static Lines after_opening(const RunResult& r) {
        Lines lines = r.lines();
        EXPECT_GE(lines.size(), 2u);
        if (lines.size() < 2) return {};
        EXPECT_EQ(lines[1], "Opening [game.wad]");
        return Lines(lines.begin() + 2, lines.end());
    }

    std::string read(const std::string& name) const { return fixtures::read_text(dir / name); }

    fixtures::TempDir dir;
    std::string archive;
};

TEST_F(ListCommand, WritesEveryNameUpperCasedInDirectoryOrder) {
    const RunResult r = gl({"list.txt"});
    EXPECT_EQ(r.exit_code, 0);
    // One "|" per entry, and no line end after the last.
    EXPECT_EQ(after_opening(r), (Lines{"Writing list of files    All", "Files count: 5", "|||||"}));
    EXPECT_EQ(r.out.back(), '\n'); // the transcript's own end of the last row
    EXPECT_EQ(read("list.txt"), "A.TEX\nB.RSD\nC.TXT\nD.TEX\nE\n");
}

TEST_F(ListCommand, WithExtensionsWritesOnlyTheNamesEndingInThem) {
    const RunResult r = gl({"list.txt", "tex", "RsD"});
    EXPECT_EQ(r.exit_code, 0);
    // The patterns are each followed by a blank, which the transcript drops at the row's end.
    EXPECT_EQ(after_opening(r),
              (Lines{"Writing list of files    with extensions: *.TEX *.RSD", "Files count: 5", "|||||"}));
    EXPECT_EQ(read("list.txt"), "A.TEX\nB.RSD\nD.TEX\n");

    const RunResult none = gl({"none.txt", "wad"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(read("none.txt"), "");
}

TEST_F(ListCommand, ReplacesAnExistingListFile) {
    ASSERT_TRUE(fixtures::write_file(dir / "list.txt", fixtures::bytes_of(std::string(5000, 'x'))));
    EXPECT_EQ(gl({"list.txt", "txt"}).exit_code, 0);
    EXPECT_EQ(read("list.txt"), "C.TXT\n");
}

TEST_F(ListCommand, ReplacesTheFileALinkNamesAndWritesIntoDevicesAndPipes) {
    // The list path is the user's own: a link in it is followed, and the file it names is replaced whole.
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_TRUE(fixtures::write_file(dir / "real/list.txt", fixtures::bytes_of(std::string(5000, 'x'))));
    ASSERT_EQ(::chmod((dir / "real/list.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real/list.txt", (dir / "link.txt").c_str()), 0);
    EXPECT_EQ(gl({"link.txt", "txt"}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read("real/list.txt"), "C.TXT\n");
    ASSERT_EQ(::stat((dir / "real/list.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(fixtures::tree(dir / "real"), (std::set<std::string>{"list.txt"}));
    // A device, and a pipe with its reader: written into as they are. The reader is open before the run
    // starts, and the list fits the pipe's buffer.
    EXPECT_EQ(gl({"/dev/null"}).exit_code, 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(gl({"pipe"}).exit_code, 0);
    char got[256];
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "A.TEX\nB.RSD\nC.TXT\nD.TEX\nE\n");
}

TEST_F(ListCommand, APipeWithoutAReaderFailsAtOnceAsItDoesForAnExtractedEntry) {
    // Such a pipe used to hold GL in open for ever, while E failed at once.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "E").c_str(), 0600), 0);
    const RunResult r = fixtures::run_program(TOVRAK_BINARY, {"game.wad", "GL", "pipe"},
                                              {.cwd = dir.path(), .timeout_seconds = 10});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 205);
    EXPECT_NE(r.out.find("Error creating outfile [pipe]"), std::string::npos) << r.out;
    const RunResult e = fixtures::run_program(TOVRAK_BINARY, {"game.wad", "E", "E"}, {.cwd = dir.path()});
    EXPECT_FALSE(e.timed_out);
    EXPECT_NE(e.out.find("Error creating [E]."), std::string::npos) << e.out;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ListCommand, ArchiveWithoutEntriesLeavesAnEmptyList) {
    fixtures::Bytes empty = fixtures::build_pwad({});
    empty.resize(56, 0); // a head needs 56 bytes; the directory of no entries lies inside
    ASSERT_TRUE(fixtures::write_file(archive, empty));
    const RunResult r = gl({"list.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(after_opening(r), (Lines{"Writing list of files    All", "Files count: 0"}));
    EXPECT_EQ(read("list.txt"), "");
}

TEST_F(ListCommand, ExtensionWordsAreServedWhole) {
    for (std::size_t length : {150u, 255u}) {
        SCOPED_TRACE(length);
        const RunResult r = gl({"list.txt", std::string(length, 'x')});
        EXPECT_EQ(r.exit_code, 0);
        std::string joined;
        for (const std::string& line : after_opening(r)) joined += line;
        EXPECT_NE(joined.find("with extensions: *." + std::string(length, 'X') + "Files count: 5"),
                  std::string::npos)
            << joined;
    }
}

TEST_F(ListCommand, ListFileThatCannotBeCreatedEndsWith205) {
    ASSERT_EQ(::mkdir((dir / "subdir").c_str(), 0755), 0);
    const fixtures::Bytes before = fixtures::bytes_of(read("game.wad"));
    struct Case {
        std::vector<std::string> operands;
        std::string shown;
        // clang-format off
    } cases[] = {
        {{}, ""},                              // no name given
        {{"no/such/dir/list.txt"}, "no/such/dir/list.txt"},
        {{"subdir"}, "subdir"},                // a directory
        {{"game.wad"}, "game.wad"},            // the archive being listed
        {{"./game.wad", "tex"}, "./game.wad"}, // the same file by another name
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const RunResult r = gl(c.operands);
        EXPECT_EQ(r.exit_code, 205);
        ASSERT_EQ(after_opening(r).size(), 2u);
        EXPECT_EQ(after_opening(r)[1], "Error creating outfile [" + c.shown + "]");
    }
    EXPECT_EQ(fixtures::bytes_of(read("game.wad")), before);
}

TEST_F(ListCommand, WriteFailureIsReportedAndNoDeviceIsRemoved) {
    struct stat st {};
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full here";
    // Through a link, so that a fault that removes the list file takes the link, never the device.
    ASSERT_EQ(::symlink("/dev/full", (dir / "full").c_str()), 0);
    const RunResult r = gl({"full"});
    EXPECT_EQ(r.exit_code, 205);
    EXPECT_EQ(after_opening(r), (Lines{"Writing list of files    All", "Files count: 5", "|||||",
                                       "Error writing outfile [full]: No space left on device"}));
    EXPECT_EQ(::lstat((dir / "full").c_str(), &st), 0);
}

} // namespace
