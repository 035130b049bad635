// Making the directories of an output path level by level, without moving the current directory.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/archive/archive_test.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/listed.h"

namespace {

namespace fs = std::filesystem;
using fixtures::tree;

class MakeDirTest : public archive_test::InTempDir {
protected:
    // Runs MakeDir and checks that the current directory is where it was.
    void make(const std::string& path) {
        con::reset();
        v->MakeDir(path.c_str());
        char now[PATH_MAX];
        ASSERT_NE(::getcwd(now, sizeof now), nullptr);
        EXPECT_EQ(std::string(now), root_);
    }

    const std::string root_ = dir.path();
};

TEST_F(MakeDirTest, ShowsNothingForAnEmptyOrExistingPath) {
    make("");
    EXPECT_EQ(fixtures::last_message(), "");
    EXPECT_TRUE(tree(root_).empty());
    ASSERT_EQ(::mkdir("OUT", 0755), 0);
    ASSERT_EQ(::mkdir("OUT/DATA", 0755), 0);
    make("OUT\\DATA");
    EXPECT_EQ(fixtures::last_message(), "");
    make("OUT/DATA");
    EXPECT_EQ(fixtures::last_message(), "");
}

TEST_F(MakeDirTest, MakesTheMissingLevelsEachInsideTheOneBefore) {
    struct Case {
        const char* path;
        std::set<std::string> made; // what exists below the root afterwards
        // clang-format off
    } cases[] = {
        {"A\\B\\C", {"A", "A/B", "A/B/C"}},
        {"A\\B\\D", {"A", "A/B", "A/B/C", "A/B/D"}},            // A and B are entered, D is made
        {"C:\\OUT", {"A", "A/B", "A/B/C", "A/B/D", "C:", "C:/OUT"}}, // a drive prefix is an ordinary name
        {"E\\\\F", {"A", "A/B", "A/B/C", "A/B/D", "C:", "C:/OUT", "E", "E/F"}}, // the empty level fails
        {"G\\H\\", {"A", "A/B", "A/B/C", "A/B/D", "C:", "C:/OUT", "E", "E/F", "G", "G/H"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        make(c.path);
        EXPECT_EQ(fixtures::last_message(), "Created.");
        EXPECT_EQ(tree(root_), c.made);
    }
}

TEST_F(MakeDirTest, RootsABackslashPathButNotASlashPath) {
    // \tmp\<dir>\ROOTED names the directory from the root of the file system.
    std::string rooted = root_ + "/ROOTED";
    for (char& ch : rooted)
        if (ch == '/') ch = '\\';
    make(rooted);
    EXPECT_TRUE(fs::is_directory(root_ + "/ROOTED"));
    // A leading slash is an empty first level: the rest is made below the current directory.
    const std::string mark = "TVKSLASH" + std::to_string(::getpid());
    make("/" + mark + "/IN");
    EXPECT_TRUE(fs::is_directory(root_ + "/" + mark + "/IN"));
    std::error_code ec;
    EXPECT_FALSE(fs::exists("/" + mark, ec));
}

TEST_F(MakeDirTest, StopsAtALevelThatIsAFileOrALink) {
    // The levels after such a level used to be made in the directory reached before it.
    ASSERT_EQ(::mkdir("A", 0755), 0);
    ASSERT_TRUE(fixtures::write_file("A/F", fixtures::bytes_of("x")));
    ASSERT_EQ(::symlink("A", "L"), 0);
    for (const char* path : {"A\\F\\C", "A\\F\\C\\D", "L\\C", "N\\A\\F"}) {
        SCOPED_TRACE(path);
        make(path);
        EXPECT_EQ(fixtures::last_message(), "Created.");
    }
    // N is made (it was missing) and entered; nothing is made beside a level that fails. (The tree names
    // the link L by where it leads.)
    EXPECT_EQ(tree(root_), (std::set<std::string>{"A", "A/F", "N", "N/A", "N/A/F"}));
    EXPECT_TRUE(fs::is_symlink(root_ + "/L"));
}

TEST_F(MakeDirTest, WritesCodePage437LevelNamesAsUtf8) {
    make("CAF\x82\\\xE1");
    EXPECT_TRUE(fs::is_directory(root_ + "/CAF\xC3\xA9/\xC3\x9F"));
    EXPECT_EQ(fixtures::last_message(), "Created.");
}

} // namespace
