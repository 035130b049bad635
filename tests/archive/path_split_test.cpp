#include "archive/path_split.h"

#include <array>
#include <gtest/gtest.h>
#include <string_view>

namespace {

// Every split of a path agrees on where the folder ends, also for the root, a trailing slash and no slash.
TEST(PathSplit, EveryPartAgreesOnTheLastSlash) {
    struct Case {
        std::string_view path, last, part, folder;
    };
    const Case cases[] = {
        {"name", "name", "", "."},  {"dir/name", "name", "dir", "dir"},
        {"/name", "name", "", "/"}, {"a/b/c.wad", "c.wad", "a/b", "a/b"},
        {"dir/", "", "dir", "dir"}, {"", "", "", "."},
        {"//x", "x", "/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(paths::last_level(c.path), c.last);
        EXPECT_EQ(paths::folder_part(c.path), c.part);
        EXPECT_EQ(paths::folder_of(c.path), c.folder);
    }
}

TEST(PathSplit, AFolderThatDoesNotFitIsRefusedNotCut) {
    std::array<char, 4> dir{};
    EXPECT_TRUE(paths::folder_into("abc/x", dir));
    EXPECT_STREQ(dir.data(), "abc");
    EXPECT_FALSE(paths::folder_into("abcd/x", dir));
    EXPECT_TRUE(paths::folder_into("x", dir));
    EXPECT_STREQ(dir.data(), ".");
}

} // namespace
