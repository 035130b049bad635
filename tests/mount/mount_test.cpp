// tovrak-mount on real and built archives: what the files are, what their bytes are, how the mount ends.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "tests/mount/mounted.h"

namespace mount_tests {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Entry;

const std::string kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Every file below `root`, by its path from there, with its inode number.
std::map<std::string, ino_t> files_below(const std::string& root) {
    std::map<std::string, ino_t> files;
    for (const auto& f : fs::recursive_directory_iterator(root)) {
        if (!f.is_regular_file()) continue;
        struct stat st {};
        ::lstat(f.path().c_str(), &st);
        files[fs::relative(f.path(), root).string()] = st.st_ino;
    }
    return files;
}

TEST(Mount, Freedoom2ShowsEveryEntryUnderXsPathWithPsBytes) {
    SKIP_WITHOUT_FUSE();
    if (!fs::exists(kFreedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
    const Mounted m(kFreedoom2);
    ASSERT_TRUE(m.ok()) << m.result().err;
    // Ready when the command returned: the walk starts at once.
    const std::map<std::string, ino_t> files = files_below(m.point());
    EXPECT_EQ(files.size(), run(TOVRAK_BINARY, {kFreedoom2, "L"}).lines().size());

    fixtures::TempDir x;
    ASSERT_EQ(run(TOVRAK_BINARY, {kFreedoom2, "X", x / "out"}).exit_code, 0);
    std::map<std::string, ino_t> unpacked = files_below(x / "out");
    unpacked.erase("manifest.tsv");
    ASSERT_EQ(unpacked.size(), files.size());
    EXPECT_TRUE(std::equal(files.begin(), files.end(), unpacked.begin(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }));

    // Entry N's file has inode N + 1: each is held against P '#N', six at a time.
    const std::vector<std::pair<std::string, ino_t>> all(files.begin(), files.end());
    std::atomic<std::size_t> next{0}, differ{0};
    std::mutex said_lock;
    std::string said; // how the first file that differs differs
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w)
        workers.emplace_back([&] {
            for (std::size_t k = next++; k < all.size(); k = next++) {
                const std::string number = "#" + std::to_string(all[k].second - 1);
                const fixtures::RunResult p = run(TOVRAK_BINARY, {kFreedoom2, "P", number});
                const Read r = read_file(m / all[k].first);
                if (p.exit_code == 0 && r.error == 0 && r.bytes == bytes_of(p.out)) continue;
                const std::lock_guard<std::mutex> hold(said_lock);
                if (differ++ == 0)
                    said = all[k].first + ": P " + number + " exit " + std::to_string(p.exit_code) +
                           (p.timed_out ? " (timed out)" : "") + ", " + std::to_string(p.out.size()) +
                           " bytes, " + p.err + "; read " + std::strerror(r.error) + ", " +
                           std::to_string(r.bytes.size()) + " bytes";
            }
        });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(differ, 0u) << "of " << all.size() << " files; the first: " << said;
}

TEST(Mount, PakPathsAreFoldersThatGrepSearches) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string pak = d.write("game.pak", fixtures::build_quake_pak({
                                                    {"scripts/weapons.qc", bytes_of("float damage = 20;\n")},
                                                    {"scripts/items.qc", bytes_of("float armor;\n")},
                                                    {"scripts/ai/monsters.qc", bytes_of("damage(self);\n")},
                                                    {"maps/start.bsp", Bytes(5000, 7)},
                                                }));
    const Mounted m(pak);
    ASSERT_TRUE(m.ok()) << m.result().err;
    const fixtures::RunResult g = run("/bin/grep", {"-rl", "damage", m.point()});
    EXPECT_EQ(g.exit_code, 0) << g.err;
    std::vector<std::string> found = g.lines();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{m / "scripts/ai/monsters.qc", m / "scripts/weapons.qc"}));
    struct stat st {};
    ASSERT_EQ(::stat((m / "scripts").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_nlink, 3u); // itself, its entry in the root, ai/..
}

// A packed entry is unpacked; a damaged one fails with EIO after the bytes it has, which are P's.
TEST(Mount, PackedAndDamagedEntriesReadAsPWritesThemAndThenFail) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    Bytes dk = fixtures::build_dk_pak({{"PACKED.TXT", fixtures::filled(70000, 3, 7)},
                                       {"BROKEN.TXT", fixtures::filled(300, 1)},
                                       {"LAST", fixtures::filled(100, 5)}});
    dk[fixtures::get_le32(dk, fixtures::get_le32(dk, 4) + 72 + 56)] =
        0xFF; // BROKEN's packed data: their end only
    const std::string pak = d.write("k.pak", dk);
    Bytes wad = fixtures::build_pwad({{"FIRST", fixtures::filled(50, 1)}, {"CUT", fixtures::filled(40, 2)}});
    fixtures::set_le32(wad, fixtures::get_le32(wad, 8) + 16 + 4, 100000); // CUT runs past the end
    const std::string pwad = d.write("cut.wad", wad);
    struct Case {
        std::string archive, path, number;
        bool damaged;
    };
    for (const Case& c : {Case{pak, "PACKED.TXT", "#1", false}, Case{pak, "BROKEN.TXT", "#2", true},
                          Case{pak, "LAST", "#3", false}, Case{pwad, "CUT", "#2", true}}) {
        SCOPED_TRACE(c.path);
        const Mounted m(c.archive);
        ASSERT_TRUE(m.ok()) << m.result().err;
        const fixtures::RunResult p = run(TOVRAK_BINARY, {c.archive, "P", c.number});
        const Read r = read_file(m / c.path);
        EXPECT_EQ(r.bytes, bytes_of(p.out));
        EXPECT_EQ(r.error, c.damaged ? EIO : 0);
        EXPECT_EQ(p.exit_code, c.damaged ? 1 : 0);
    }
}

// -o convert: beside each picture and sound its PNG or WAV, of the size its attributes give, the stored
// file unchanged.
TEST(Mount, ConvertAddsPngAndWavFilesBesideTheStoredOnes) {
    SKIP_WITHOUT_FUSE();
    if (!fs::exists(kFreedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
    const Mounted m(kFreedoom2, {"-o", "convert"});
    ASSERT_TRUE(m.ok()) << m.result().err;
    struct Case {
        const char* path;
        std::string magic;
    };
    for (const Case& c : {Case{"TITLEPIC.png", "\x89PNG"}, Case{"FLOOR0_1.png", "\x89PNG"},
                          Case{"PLAYPAL.png", "\x89PNG"}, Case{"DSPISTOL.wav", "RIFF"}}) {
        SCOPED_TRACE(c.path);
        const Read r = read_file(m / c.path);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 4), c.magic);
        EXPECT_EQ(static_cast<std::uintmax_t>(r.bytes.size()), fs::file_size(m / c.path));
    }
    EXPECT_EQ(read_file(m / "TITLEPIC").bytes,
              bytes_of(run(TOVRAK_BINARY, {kFreedoom2, "P", "TITLEPIC"}).out));
    EXPECT_FALSE(fs::exists(m / "THINGS.png")); // data converts to nothing
    const auto files = static_cast<std::size_t>(std::distance(fs::directory_iterator(m.point()), {}));
    EXPECT_GT(files, 3649u + 3000u); // the 3649 stored ones, and most of them converted
}

// -o tree: the paths of X --tree, no file for a marker that holds no bytes, each file its entry's bytes.
TEST(Mount, TreeShowsTheFilesOfXTree) {
    SKIP_WITHOUT_FUSE();
    if (!fs::exists(kFreedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
    const Mounted m(kFreedoom2, {"-o", "tree"});
    ASSERT_TRUE(m.ok()) << m.result().err;
    const std::map<std::string, ino_t> files = files_below(m.point());
    fixtures::TempDir x;
    ASSERT_EQ(run(TOVRAK_BINARY, {kFreedoom2, "X", x / "out", "--tree"}).exit_code, 0);
    std::map<std::string, ino_t> unpacked = files_below(x / "out");
    unpacked.erase("manifest.tsv");
    ASSERT_EQ(files.size(), unpacked.size());
    EXPECT_TRUE(std::equal(files.begin(), files.end(), unpacked.begin(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }));
    EXPECT_FALSE(fs::exists(m / "MAP01") && !fs::is_directory(m / "MAP01"));
    EXPECT_FALSE(fs::exists(m / "S_START"));
    EXPECT_EQ(read_file(m / "MAP01/THINGS").bytes, bytes_of(run(TOVRAK_BINARY, {kFreedoom2, "P", "#2"}).out));
    std::size_t sprites = 0;
    for (const auto& [path, ino] : files) {
        if (!path.starts_with("sprites/") || sprites++ % 400 != 0) continue;
        SCOPED_TRACE(path);
        const std::string number = "#" + std::to_string(ino - 1);
        EXPECT_EQ(read_file(m / path).bytes, bytes_of(run(TOVRAK_BINARY, {kFreedoom2, "P", number}).out));
    }
    EXPECT_GT(sprites, 400u);
}

// With convert, the converted files stand in the tree's folders; markers that do not pair up leave their
// namespace at the root, as X does, and the mount says so.
TEST(Mount, TreeWithConvertAndMarkersThatDoNotPairUp) {
    SKIP_WITHOUT_FUSE();
    fixtures::TempDir d;
    const std::string wad = d.write("t.wad", fixtures::build_pwad({{"MAP01", {}},
                                                                   {"THINGS", Bytes(20, 1)},
                                                                   {"F_START", {}},
                                                                   {"FLAT1", Bytes(4096, 2)},
                                                                   {"F_END", {}},
                                                                   {"TROOA1", Bytes(30, 3)},
                                                                   {"S_END", {}}}));
    const Mounted m(wad, {"-o", "tree,convert"});
    ASSERT_TRUE(m.ok()) << m.result().err;
    EXPECT_NE(m.result().err.find("the markers of sprites do not pair up"), std::string::npos)
        << m.result().err;
    std::vector<std::string> paths;
    for (const auto& [path, ino] : files_below(m.point())) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"MAP01/THINGS", "S_END", "TROOA1", "flats/FLAT1",
                                               "flats/FLAT1.png"}));
}

} // namespace
} // namespace mount_tests
