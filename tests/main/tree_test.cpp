// X --tree: a Doom WAD's maps and namespaces as folders, and B from the manifest giving the archive back
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;
namespace fs = std::filesystem;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args) {
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    return r;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The names of the folders and of the files directly in a directory.
void levels(const std::string& dir, std::set<std::string>& folders, std::set<std::string>& files) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        (e.is_directory() ? folders : files).insert(e.path().filename().string());
}

TEST(Tree, RealWadsUnpackAsMapsAndNamespacesAndComeBackByteForByte) {
    struct Case {
        const char* wad;
        std::size_t maps;
        const char* first_map;
    };
    bool any = false;
    for (const Case c : {Case{"freedoom1.wad", 36, "E1M1"}, Case{"freedoom2.wad", 32, "MAP01"},
                         Case{"freedm.wad", 32, "MAP01"}}) {
        const std::string path = std::string("/usr/share/games/doom/") + c.wad;
        if (!exists(path)) continue;
        any = true;
        SCOPED_TRACE(c.wad);
        fixtures::TempDir dir;
        // The option after the operands, and before them.
        ASSERT_EQ(run(dir, {path, "X", "out", "--tree"}).exit_code, 0);
        ASSERT_EQ(run(dir, {"--tree", path, "X", "first"}).exit_code, 0);
        EXPECT_EQ(fixtures::read_text(dir / "out/manifest.tsv"),
                  fixtures::read_text(dir / "first/manifest.tsv"));

        std::set<std::string> folders, files;
        levels(dir / "out", folders, files);
        for (const char* space : {"sprites", "flats", "patches"})
            EXPECT_EQ(folders.count(space), 1u) << space;
        EXPECT_EQ(folders.size(), c.maps + 3);
        std::set<std::string> map_files, map_folders;
        levels(dir / ("out/" + std::string(c.first_map)), map_folders, map_files);
        EXPECT_TRUE(map_folders.empty());
        for (const char* lump : {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS", "BLOCKMAP"})
            EXPECT_EQ(map_files.count(lump), 1u) << lump;
        // Markers are in the manifest alone; nothing at the root is a map's lump or a made-up name.
        for (const char* marker : {"S_START", "S_END", "F_START", "F_END", "P_START", "P_END", "THINGS"})
            EXPECT_EQ(files.count(marker), 0u) << marker;
        for (const std::string& f : files) EXPECT_EQ(f.find('~'), std::string::npos) << f;
        EXPECT_TRUE(exists(dir / "out/flats/FLOOR0_1") || exists(dir / "out/flats/NUKAGE1"));

        ASSERT_EQ(run(dir, {"copy.wad", "B", "out/manifest.tsv"}).exit_code, 0);
        EXPECT_TRUE(fixtures::read_text(dir / "copy.wad") == fixtures::read_text(path));
    }
    if (!any) GTEST_SKIP() << "no freedoom WADs here";
}

TEST(Tree, MarkersThatDoNotPairUpLeaveTheirLumpsAtTheRootAndTheRunSaysSo) {
    fixtures::TempDir dir;
    const Bytes one(12, 1);
    fixtures::write_file(dir / "odd.wad",
                         fixtures::build_pwad({{"S_START", {}},
                                               {"TROOA1", one},
                                               {"F_START", {}}, // opened inside the sprites
                                               {"FLAT1", one},
                                               {"F_END", {}},
                                               {"S_END", {}},
                                               {"P_START", {}},
                                               {"WALL1", one},
                                               {"P_END", {}},
                                               {"MAP07", Bytes{'t', 'x', 't'}}, // a marker that holds text
                                               {"THINGS", one},
                                               {"LINEDEFS", one},
                                               {"MAP07", {}}, // a second map of the same name
                                               {"THINGS", Bytes(10, 2)},
                                               {"C_END", {}}}));
    const RunResult r = run(dir, {"odd.wad", "X", "out", "--tree"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("the markers of sprites, flats, colormaps do not pair up"), std::string::npos)
        << r.err;
    for (const char* at_root : {"TROOA1", "FLAT1", "S_START", "F_END", "C_END"})
        EXPECT_TRUE(exists(dir / ("out/" + std::string(at_root)))) << at_root;
    EXPECT_TRUE(exists(dir / "out/patches/WALL1"));
    EXPECT_FALSE(exists(dir / "out/P_START"));
    EXPECT_EQ(fixtures::read_text(dir / "out/MAP07/MAP07"), "txt");
    EXPECT_TRUE(exists(dir / "out/MAP07/LINEDEFS"));
    EXPECT_TRUE(exists(dir / "out/MAP07~13/THINGS"));
    ASSERT_EQ(run(dir, {"copy.wad", "B", "out"}).exit_code, 0);
    EXPECT_TRUE(fixtures::read_text(dir / "copy.wad") == fixtures::read_text(dir / "odd.wad"));
}

TEST(Tree, OtherFormatsKeepTheTreeTheirNamesGive) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "t.wad2", fixtures::build_wad2({{"S_START", {}}, {"THING", Bytes(5, 1)}}));
    ASSERT_EQ(run(dir, {"t.wad2", "X", "out", "--tree"}).exit_code, 0);
    EXPECT_TRUE(exists(dir / "out/S_START"));
    EXPECT_TRUE(exists(dir / "out/THING"));
}

} // namespace
