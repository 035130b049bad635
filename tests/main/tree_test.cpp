// X --tree: a Doom WAD's maps and namespaces as folders, and B from the manifest giving the archive back
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "content/doom_picture.h"
#include "content/palette.h"
#include "content/png.h"
#include "content/sound.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;
namespace fs = std::filesystem;

using fixtures::run;

using fixtures::exists;

// The names of the folders and of the files directly in a directory.
void levels(const std::string& dir, std::set<std::string>& folders, std::set<std::string>& files) {
    // The sets are added to and never cleared, so a caller passes fresh ones. The iterator does
    // not descend, so a file inside a subfolder is not seen. The conditional picks one of the two
    // sets itself, not a copy.
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        (e.is_directory() ? folders : files).insert(e.path().filename().string());
}

// Each WAD is unpacked twice with the option in different places, its tree is checked against the
// table, and the archive is rebuilt from the manifest and compared whole.
TEST(Tree, RealWadsUnpackAsMapsAndNamespacesAndComeBackByteForByte) {
    struct Case {
        const char* wad;
        std::size_t maps;
        const char* first_map;
    };
    // Set once one of the three WADs is found. A missing WAD is passed over by itself, and the
    // test is reported as skipped only when none is installed.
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
        // Equal manifests show that the place of --tree on the command line changes nothing in
        // what is unpacked.
        EXPECT_EQ(fixtures::read_text(dir / "out/manifest.tsv"),
                  fixtures::read_text(dir / "first/manifest.tsv"));

        std::set<std::string> folders, files;
        levels(dir / "out", folders, files);
        for (const char* space : {"sprites", "flats", "patches"})
            EXPECT_EQ(folders.count(space), 1u) << space;
        // One folder for each map plus the three namespaces, and no other: for freedoom1.wad 36 +
        // 3 = 39. A lump put into an unexpected folder of its own makes the count too high.
        EXPECT_EQ(folders.size(), c.maps + 3);
        std::set<std::string> map_files, map_folders;
        levels(dir / ("out/" + std::string(c.first_map)), map_folders, map_files);
        EXPECT_TRUE(map_folders.empty());
        for (const char* lump : {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS", "BLOCKMAP"})
            EXPECT_EQ(map_files.count(lump), 1u) << lump;
        // Markers are in the manifest alone; nothing at the root is a map's lump or a made-up name.
        for (const char* marker : {"S_START", "S_END", "F_START", "F_END", "P_START", "P_END", "THINGS"})
            EXPECT_EQ(files.count(marker), 0u) << marker;
        // A tilde marks a name that X had to make up to keep two entries apart, as in MAP07~13 in
        // the next test.
        for (const std::string& f : files) EXPECT_EQ(f.find('~'), std::string::npos) << f;
        // One of the two names is enough, so that the same check serves all three WADs of the
        // table.
        EXPECT_TRUE(exists(dir / "out/flats/FLOOR0_1") || exists(dir / "out/flats/NUKAGE1"));

        ASSERT_EQ(run(dir, {"copy.wad", "B", "out/manifest.tsv"}).exit_code, 0);
        // The strings are compared inside EXPECT_TRUE so that a failure does not print two whole
        // WADs.
        EXPECT_TRUE(fixtures::read_text(dir / "copy.wad") == fixtures::read_text(path));
    }
    if (!any) GTEST_SKIP() << "no freedoom WADs here";
}

// One WAD mixes pairs that are broken in two ways with a pair that is whole, and two maps of one
// name, the first with data in its marker. The broken pairs must not spoil the good one, and the
// rebuilt archive must still match.
TEST(Tree, MarkersThatDoNotPairUpLeaveTheirLumpsAtTheRootAndTheRunSaysSo) {
    fixtures::TempDir dir;
    const Bytes one(12, 1);
    // Entries count from 1 in this order: S_START is #1, the first MAP07 #10, the second MAP07 #13
    // and C_END #15. The folder name checked below depends on these numbers, so an entry put in
    // earlier changes it.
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
    // Sprites and flats are named because F_START to F_END lies inside S_START to S_END, and
    // colormaps because C_END has no start. Patches pair up and are not in the list.
    EXPECT_NE(r.err.find("the markers of sprites, flats, colormaps do not pair up"), std::string::npos)
        << r.err;
    // Where a pair is refused, its markers become files like other lumps, even the empty ones. The
    // intact P_START below gets no file, since its folder stands for it.
    for (const char* at_root : {"TROOA1", "FLAT1", "S_START", "F_END", "C_END"})
        EXPECT_TRUE(exists(dir / ("out/" + std::string(at_root)))) << at_root;
    EXPECT_TRUE(exists(dir / "out/patches/WALL1"));
    EXPECT_FALSE(exists(dir / "out/P_START"));
    // A map's marker normally has no file. This one holds three bytes, which would be lost from
    // the tree, so it is written inside its own map's folder under its own name.
    EXPECT_EQ(fixtures::read_text(dir / "out/MAP07/MAP07"), "txt");
    EXPECT_TRUE(exists(dir / "out/MAP07/LINEDEFS"));
    // The second map cannot share the folder MAP07, since both hold THINGS. Its folder takes the
    // entry number of its marker, 13, after a tilde.
    EXPECT_TRUE(exists(dir / "out/MAP07~13/THINGS"));
    ASSERT_EQ(run(dir, {"copy.wad", "B", "out"}).exit_code, 0);
    EXPECT_TRUE(fixtures::read_text(dir / "copy.wad") == fixtures::read_text(dir / "odd.wad"));
}

// The option is accepted for a WAD2 but folds nothing: S_START, which opens a namespace in a Doom
// WAD, is unpacked here as an ordinary file.
TEST(Tree, OtherFormatsKeepTheTreeTheirNamesGive) {
    fixtures::TempDir dir;
    fixtures::write_file(dir / "t.wad2", fixtures::build_wad2({{"S_START", {}}, {"THING", Bytes(5, 1)}}));
    ASSERT_EQ(run(dir, {"t.wad2", "X", "out", "--tree"}).exit_code, 0);
    EXPECT_TRUE(exists(dir / "out/S_START"));
    EXPECT_TRUE(exists(dir / "out/THING"));
}

} // namespace

namespace {

constexpr const char* kDoom = "/usr/games/dsda-doom";
constexpr const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

struct Played {
    // Stays at -1 until a run has given its own code, so a result that was never filled in does
    // not look like a success.
    int exit_code = -1;
    std::string gametics; // "Timed N gametics"
    std::string analysis; // analysis.txt
    std::string out;
};

// A demo played headless in `dir`, with the engine's home there too so that it writes nothing of the user's.
Played play(const fixtures::TempDir& dir, const std::string& iwad, const std::string& demo,
            const std::vector<std::string>& more = {}) {
    // The arguments are for env, not the engine: env takes the leading NAME=value words as
    // settings, then runs the first word that is not one. The settings must therefore stay in
    // front of kDoom.
    std::vector<std::string> args = {"HOME=" + dir.path(),
                                     "XDG_CONFIG_HOME=" + dir.path(),
                                     "XDG_DATA_HOME=" + dir.path(),
                                     "SDL_VIDEODRIVER=dummy",
                                     kDoom,
                                     "-iwad",
                                     iwad};
    // The caller's extra options come after the IWAD and before the demo's own, so that -file and
    // -warp are complete before -fastdemo begins.
    args.insert(args.end(), more.begin(), more.end());
    for (const char* a : {"-fastdemo", demo.c_str(), "-nodraw", "-nosound", "-analysis"})
        args.emplace_back(a);
    ::unlink((dir / "analysis.txt").c_str());
    // The analysis left by an earlier run in the same directory is gone by now. Without that, a
    // run that failed to write one would be credited with the old text.
    const RunResult r = fixtures::run_program("/usr/bin/env", args, {.cwd = dir.path()});
    Played p{r.exit_code, {}, fixtures::read_text(dir / "analysis.txt"), r.out + r.err};
    const std::size_t at = p.out.find("Timed ");
    // Only the count of tics is kept, since the time after " in " differs from run to run: "Timed
    // 500 gametics in 90 realtics" gives "Timed 500 gametics". Without a "Timed " the field stays
    // empty, which the caller tests for.
    if (at != std::string::npos) p.gametics = p.out.substr(at, p.out.find(" in ", at) - at);
    return p;
}

// deutex's listing as names alone, in directory order.
std::vector<std::string> deutex_names(const fixtures::TempDir& dir, const std::string& wad) {
    std::vector<std::string> names;
    // The name is what follows the first tab. A line without a tab is kept whole, because npos + 1
    // wraps to 0.
    for (const std::string& line : fixtures::deutex_listing(dir.path(), wad))
        names.push_back(line.substr(line.find('\t') + 1));
    return names;
}

// The match is exact and in capitals, as the names stand in a WAD's directory. A name such as
// THINGS2 or things is not a map's lump here.
bool is_map_lump(const std::string& name) {
    static const std::vector<std::string> kLumps = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                                    "SEGS",   "SSECTORS", "NODES",    "SECTORS",
                                                    "REJECT", "BLOCKMAP"};
    return std::find(kLumps.begin(), kLumps.end(), name) != kLumps.end();
}

} // namespace

namespace {

// The stored files X --convert kept beside the PNGs and WAVs that would not encode back to their bytes.
void remove_kept(const std::string& dir) {
    // Walks every level, since the pairs lie in the namespace folders as well as at the root.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        // Calling replace_extension with no argument strips the extension, so sprites/TROOA1.png
        // leads to sprites/TROOA1. It changes the path it is called on, hence the temporary copies
        // of p.
        const fs::path p = e.path();
        if ((p.extension() == ".png" || p.extension() == ".wav") &&
            fs::exists(fs::path(p).replace_extension()))
            fs::remove(fs::path(p).replace_extension());
    }
}

// Every map's lumps in the engines' order right after its marker, every namespace between its markers.
void check_order(const fixtures::TempDir& dir) {
    // The archive's name is fixed: the caller must have built folder.wad in this directory first.
    const std::vector<std::string> names = deutex_names(dir, "folder.wad");
    std::size_t maps = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A map's marker is taken to be MAP and two more characters, as MAP01. The length keeps
        // out longer names that begin alike, such as MAPINFO.
        if (names[i].rfind("MAP", 0) != 0 || names[i].size() != 5) continue;
        ++maps;
        // Guards the slice below, which takes the ten names from i + 1 up to but not including i +
        // 11. With i + 10 a valid index, the end is at most names.end(). A failure here leaves
        // only this function, and the caller goes on.
        ASSERT_LT(i + 10, names.size());
        const std::vector<std::string> order(names.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                             names.begin() + static_cast<std::ptrdiff_t>(i + 11));
        EXPECT_EQ(order, (std::vector<std::string>{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                                   "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"}))
            << names[i];
    }
    // Without this count the loop would pass on a WAD in which no map was found at all.
    EXPECT_EQ(maps, 32u);
    // One well-known lump stands for each namespace. If it or the start marker is missing, the
    // search gives names.end() and the comparison below fails.
    for (const auto& [start, end, some] :
         {std::tuple{"S_START", "S_END", "TROOA1"}, std::tuple{"F_START", "F_END", "NUKAGE1"},
          std::tuple{"P_START", "P_END", "WALL00_1"}}) {
        const auto s = std::find(names.begin(), names.end(), start);
        const auto e = std::find(names.begin(), names.end(), end);
        const auto x = std::find(names.begin(), names.end(), some);
        EXPECT_TRUE(s < x && x < e) << some;
        // A map's lumps written between the markers would be read as sprites, flats or patches.
        EXPECT_TRUE(std::none_of(s, e, is_map_lump)) << start;
    }
}

} // namespace

// With the manifest gone, B has only the folder and file names to go by. The rebuilt WAD is judged
// by its lump order and by the engine: each built-in demo must run for as many tics, with the same
// analysis, as on the original.
TEST(Tree, AFolderWithoutItsManifestBuildsAWadInWhichTheDemosPlayAsOnTheOriginal) {
    if (!exists(kFreedoom2) || !exists(kDoom) || !exists("/usr/games/deutex")) GTEST_SKIP() << "no freedoom2";
    // As stored, and converted: every picture a PNG and every sound a WAV, each encoded anew by B.
    for (const bool converted : {false, true}) {
        SCOPED_TRACE(converted ? "converted" : "as stored");
        fixtures::TempDir dir;
        std::vector<std::string> x = {kFreedoom2, "X", "out", "--tree"};
        if (converted) x.emplace_back("--convert");
        ASSERT_EQ(run(dir, x).exit_code, 0);
        // Were the manifest left in place, B would follow it and the test would say nothing of the
        // folder's own names.
        ASSERT_EQ(::unlink((dir / "out/manifest.tsv").c_str()), 0);
        // Conversion can leave both TROOA1 and TROOA1.png, two files for one lump. B has to refuse
        // that first, and only once the stored ones are removed can the build below succeed from
        // the converted forms.
        if (converted) {
            const RunResult both = run(dir, {"--format", "iwad", "folder.wad", "B", "out"});
            EXPECT_EQ(both.exit_code, 1);
            EXPECT_NE(both.err.find("does: keep one (without a manifest B cannot tell which is meant)"),
                      std::string::npos)
                << both.err;
            remove_kept(dir / "out");
        }
        // The format is named because folder.wad is handed to the engine as its -iwad further
        // down.
        const RunResult b = run(dir, {"--format", "iwad", "folder.wad", "B", "out"});
        ASSERT_EQ(b.exit_code, 0) << b.err;
        check_order(dir);
        for (const char* demo : {"DEMO1", "DEMO2", "DEMO3"}) {
            SCOPED_TRACE(demo);
            // The demo is played from a file rather than by its lump name, so both runs get the
            // same bytes, taken from the original WAD.
            fixtures::write_text(dir / "demo.lmp", run(dir, {kFreedoom2, "P", demo}).out);
            const Played before = play(dir, kFreedoom2, "demo.lmp");
            const Played after = play(dir, dir / "folder.wad", "demo.lmp");
            EXPECT_EQ(before.exit_code, 0);
            EXPECT_EQ(after.exit_code, 0) << after.out;
            // Two runs that both failed to report would compare as equal, so the tics here and the
            // analysis below must first be shown not to be empty.
            EXPECT_NE(before.gametics, "");
            EXPECT_EQ(before.gametics, after.gametics);
            EXPECT_NE(before.analysis, "");
            EXPECT_EQ(before.analysis, after.analysis);
        }
    }
}

// A sprite of its own: a 9 x 14 picture with a see-through corner and its offsets in a grAb chunk.
content::Picture sprite() {
    content::Picture pic;
    pic.width = 9;
    pic.height = 14;
    pic.left = 4;
    pic.top = 13;
    pic.has_offsets = true;
    pic.index.resize(9 * 14);
    pic.opaque.assign(9 * 14, 1);
    // The 126 pixels all get different values, since 7 has no factor in common with 256: pixel 36
    // is 252 and pixel 37 wraps to 3. A row or column put in the wrong place therefore shows up in
    // a comparison.
    for (std::size_t k = 0; k < pic.index.size(); ++k) pic.index[k] = static_cast<std::uint8_t>(k * 7 % 256);
    // The see-through pixel is the one whose index is 0 * 7 = 0. The tests compare whole index
    // arrays after decoding, so this pixel must come back as 0 too.
    pic.opaque[0] = 0;
    return pic;
}

// The folder is laid out as a person might do it, with small letters, extensions and stray files.
// The resulting PWAD is checked lump by lump, then the engine plays a demo on its map and must end
// as it does without it.
TEST(Tree, APwadFromASmallFolderOfLmpPngWavAndMidFilesLoadsAndPlaysItsMap) {
    if (!exists(kFreedoom2) || !exists(kDoom) || !exists("/usr/games/deutex"))
        GTEST_SKIP() << "no freedoom2, engine or deutex";
    fixtures::TempDir dir;
    ASSERT_EQ(run(dir, {kFreedoom2, "X", "tree", "MAP02", "--tree"}).exit_code, 0);
    fs::create_directories(dir / "pw/map02");
    // On disk in name order the map's lumps would start with blockmap: the engines' order is what counts.
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "tree/MAP02")) {
        // THINGS becomes things.lmp, so B has to strip the extension and restore the capitals to
        // get a name the engine knows.
        std::string name = e.path().filename().string();
        // The cast to unsigned char is needed because tolower is undefined for a negative value
        // other than EOF, which a plain char can hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::copy_file(e.path(), dir / ("pw/map02/" + name + ".lmp"));
    }
    fixtures::write_text(dir / "pw/credits.txt", "made by hand\n");
    fixtures::write_text(dir / "pw/.notes.swp", "editor's");
    // The converted forms: a PNG sprite (one frame of the barrel's, replaced), a stereo WAV (mixed down for the Doom sound), a MIDI kept as it is.
    fs::create_directories(dir / "pw/sprites");
    content::PngWriter writer;
    Bytes png, wav;
    ASSERT_TRUE(writer.write(sprite(), content::builtin_palette(), png));
    fixtures::write_file(dir / "pw/sprites/bar1a0.png", png);
    content::Sound stereo;
    stereo.rate = 11025;
    stereo.channels = 2;
    // The samples alternate between the two channels, so these six make three stereo frames: (10,
    // 20), (30, 40) and (50, 60).
    stereo.u8 = {10, 20, 30, 40, 50, 60};
    content::write_wav(stereo, wav);
    fixtures::write_file(dir / "pw/dspistol.wav", wav);
    const std::string midi = run(dir, {kFreedoom2, "P", "D_RUNNIN", "--mid"}).out;
    fixtures::write_text(dir / "pw/d_runnin.mid", midi);

    const RunResult b = run(dir, {"small.wad", "B", "pw"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_NE(b.err.find("pw: 1 name beginning with a dot was passed over"), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("dspistol.wav: its channels were mixed into one"), std::string::npos) << b.err;
    // Files at the root come first, then the map, then the namespace between the markers B adds.
    // DSPISTOL precedes D_RUNNIN because the order is that of the capitals: S is 0x53 and the
    // underscore 0x5f, whereas a small s, 0x73, would come after it. The dot file gives no lump.
    const std::vector<std::string> expected = {
        "CREDITS",  "DSPISTOL", "D_RUNNIN", "MAP02",  "THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
        "SSECTORS", "NODES",    "SECTORS",  "REJECT", "BLOCKMAP", "SS_START", "BAR1A0",   "SS_END"};
    EXPECT_EQ(deutex_names(dir, "small.wad"), expected);
    content::Picture drawn;
    const std::string lump = run(dir, {"small.wad", "P", "BAR1A0"}).out;
    // Stops the test on failure, since the checks below would otherwise compare a picture that was
    // never filled in.
    ASSERT_TRUE(content::decode_doom_picture(Bytes(lump.begin(), lump.end()), drawn));
    EXPECT_EQ(drawn.index, sprite().index);
    EXPECT_EQ(drawn.opaque, sprite().opaque);
    EXPECT_EQ(drawn.left, 4);
    EXPECT_EQ(drawn.top, 13);
    // The header is four little-endian fields: 3, the rate 11025 as 0x2b11, and the count 3 in
    // four bytes. Then come the means of the frames, 15, 35 and 55, as 0x0f, 0x23 and 0x37. The
    // length 11 is given because the text holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(run(dir, {"small.wad", "P", "DSPISTOL"}).out,
              std::string("\3\0\x11\x2b\3\0\0\0\x0f\x23\x37", 11));
    EXPECT_EQ(run(dir, {"small.wad", "P", "D_RUNNIN"}).out, midi);

    fixtures::write_text(dir / "demo.lmp", run(dir, {kFreedoom2, "P", "DEMO3"}).out); // played on MAP02
    const Played before = play(dir, kFreedoom2, "demo.lmp");
    const Played after = play(dir, kFreedoom2, "demo.lmp", {"-file", "small.wad", "-warp", "2"});
    EXPECT_EQ(after.exit_code, 0) << after.out;
    // If the engine had ignored the PWAD, both runs would use the original map and agree. Its name
    // in the output shows that it was taken up.
    EXPECT_NE(after.out.find("small.wad"), std::string::npos) << after.out;
    EXPECT_EQ(before.gametics, after.gametics);
    EXPECT_EQ(before.analysis, after.analysis);
}

// Each case is a small folder with one thing wrong. B must fail with a message that names the
// culprit and must leave no archive behind.
TEST(Tree, BRefusesAFolderThatGivesNoPlayableWadNamingTheFile) {
    struct Case {
        std::vector<std::string> files;
        // A part of the message is enough. Paths begin with in/ because that is the directory as
        // given on the command line.
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"MAP01/THINGS", "MAP01/LINEDEFS", "MAP01/SIDEDEFS", "MAP01/VERTEXES"},
         "in/MAP01: the map has no SECTORS"},
        {{"music/D_RUNNIN"}, "in/music: is neither a map nor a namespace"},
        {{"TOOLONGNAME.lmp"}, "in/TOOLONGNAME.lmp: gives the lump name TOOLONGNAME, 11 bytes"},
        {{"credit", "CREDIT.lmp"}, "gives the lump CREDIT as"},
        {{"THINGS.lmp"}, "in/THINGS.lmp: a map's lump belongs in its map's folder"},
        {{"sprites/sub/TROOA1"}, "in/sprites/sub: a folder within a namespace"},
        {{"MAP01/THINGS", "MAP01/README"}, "in/MAP01/README: README is no lump of a map"},
        // Lumps that would unbalance the markers B writes, or open a map with no lumps after it.
        {{"S_START"}, "in/S_START: is named as a namespace's marker"},
        {{"sprites/SS_END.lmp"}, "in/sprites/SS_END.lmp: is named as a namespace's marker"},
        {{"flats/THINGS"}, "in/flats/THINGS: a map's lump belongs in its map's folder"},
        {{"map05.lmp"}, "in/map05.lmp: is named as a map, but no map's lumps follow it"},
        {{"flats/E1M1"}, "in/flats/E1M1: is named as a map, but no map's lumps follow it"},
        {{"MAP01.lmp", "MAP01/THINGS"}, "in/MAP01.lmp: gives the lump MAP01, which the map folder beside it"},
        // The converted forms: never inside a map, and what does not read as its form is refused by name.
        {{"MAP01/THINGS", "MAP01/linedefs.png"}, "in/MAP01/linedefs.png: a map's lumps are stored as they"},
        {{"sprites/trooa1.png"}, "in: sprites/trooa1.png: it is not a PNG"},
        {{"dsbang.wav"}, "in: dsbang.wav: it is not a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fixtures::TempDir dir;
        for (const std::string& f : c.files) {
            fs::create_directories((dir.root() / "in" / f).parent_path());
            // Every file holds the single byte x. The cases about names do not look at it, while
            // the .png and .wav cases rely on it not being the start of either form.
            fixtures::write_text(dir / ("in/" + f), "x");
        }
        const RunResult r = run(dir, {"new.wad", "B", "in"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(exists(dir / "new.wad"));
    }
}

// The deutex listings before and after serve as an independent witness: the copy must list what
// the original does, less the eleven entries of one map.
TEST(Tree, DOfAMapDeletesItsLumpsWithItAndLeavesTheOtherMapsWhole) {
    if (!exists(kFreedoom2) || !exists("/usr/games/deutex")) GTEST_SKIP() << "no freedoom2 or deutex";
    fixtures::TempDir dir;
    fs::copy_file(kFreedoom2, dir / "copy.wad");
    const RunResult d = run(dir, {"copy.wad", "D", "MAP03"});
    ASSERT_EQ(d.exit_code, 0) << d.err;
    // The marker and its ten lumps make the eleven entries.
    EXPECT_NE(d.err.find("take their 10 lumps with them, 11 entries in all"), std::string::npos) << d.err;
    const std::vector<std::string> before = deutex_names(dir, kFreedoom2);
    const std::vector<std::string> after = deutex_names(dir, "copy.wad");
    // The 11 is added to the shorter list rather than taken from the longer one, since the sizes
    // are unsigned and a difference could wrap.
    ASSERT_EQ(after.size() + 11, before.size());
    const auto map03 = std::find(before.begin(), before.end(), "MAP03");
    ASSERT_NE(map03, before.end());
    // The expected list is the original with a gap: everything before MAP03, then everything from
    // eleven places further on, which is the next map's marker.
    std::vector<std::string> expected(before.begin(), map03);
    expected.insert(expected.end(), map03 + 11, before.end());
    EXPECT_EQ(after, expected);

    // X of a map's name unpacks the map; R, N keep to the marker alone.
    ASSERT_EQ(run(dir, {"copy.wad", "X", "one", "MAP04", "--tree"}).exit_code, 0);
    std::set<std::string> folders, files;
    levels(dir / "one/MAP04", folders, files);
    // Ten files for the ten lumps. The marker has none, as the folder stands for it.
    EXPECT_EQ(files.size(), 10u);
    ASSERT_EQ(run(dir, {"copy.wad", "N", "MAP04", "MAP03"}).exit_code, 0);
    // The name MAP03 is free again after the deletion. The number of entries stays the same, so
    // renaming the marker neither drops nor adds lumps.
    EXPECT_EQ(run(dir, {"copy.wad", "L"}).lines().size(), after.size());
}

// A mip texture of `side` x `side` laid out as the tools lay one out: its header, then its four levels.
Bytes miptex(std::uint32_t side) {
    // The first 16 bytes are the name, left as zeros. Six little-endian numbers follow: the two
    // sides and the offsets of the four levels, which brings the header to 40 bytes. For a side of
    // 16 the area is 256 and the offsets are 40, 296, 360 and 376.
    Bytes b(16, 0);
    const std::uint32_t area = side * side;
    for (const std::uint32_t v :
         {side, side, 40u, 40 + area, 40 + area + area / 4, 40 + area + area / 4 + area / 16})
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    // Resizing keeps the header and fills the rest with 3. For a side of 16 the total is 40 + 256
    // + 64 + 16 + 4 = 380 bytes. The layout is recognised by such sums, so size and offsets must
    // agree.
    b.resize(40 + area + area / 4 + area / 16 + area / 64, 3);
    return b;
}

// The type byte a manifest records for the entry `name`.
std::string type_in(const std::string& manifest, const std::string& name) {
    // The name is looked for twice in a row between tabs, as a manifest line has it when the file
    // is named like the entry. An entry unpacked under another file name is not found.
    const std::size_t line = manifest.find("\t" + name + "\t" + name + "\t");
    const std::size_t at = manifest.find("type=", line);
    // Both searches are checked only here, which is sound because a search starting from npos
    // finds nothing and gives npos again.
    if (line == std::string::npos || at == std::string::npos) return "none";
    // The 5 is the length of "type=". With "type=68" at 0 and the next tab at 7, the count is 7 -
    // 0 - 5 = 2, which gives 68.
    return manifest.substr(at + 5, manifest.find('\t', at) - at - 5);
}

TEST(Tree, AQuakeTextureWadFromAFolderTakesEachEntrysTypeFromItsLayoutElseItsExtension) {
    // Without an extension, each type from the bytes' layout; a layout beats an extension that says otherwise.
    fixtures::TempDir laid;
    fs::create_directories(laid / "q");
    fixtures::write_file(laid / "q/brick", miptex(16));
    // The sides 4 and 3 in 8 bytes, then 4 * 3 = 12 pixels: the size fits a picture exactly. The
    // entry must come out as type 66 although .mip would make it a texture.
    fixtures::write_file(laid / "q/face.mip",
                         Bytes{4, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // 768 bytes are 256 colours of three bytes, the size of a palette, hence type 64. The 50 bytes
    // of odd fit no layout and there is no extension either, so it gets 0.
    fixtures::write_file(laid / "q/colours", Bytes(768, 9));
    fixtures::write_file(laid / "q/odd", Bytes(50, 1));
    content::PngWriter writer;
    Bytes png;
    ASSERT_TRUE(writer.write(sprite(), content::builtin_palette(), png));
    fixtures::write_file(laid / "q/status.lmp.png", png);
    content::Picture square;
    square.width = square.height = 16;
    square.index.assign(16 * 16, 7);
    Bytes sky;
    ASSERT_TRUE(writer.write(square, content::builtin_palette(), sky));
    fixtures::write_file(laid / "q/sky.png", sky);
    // The two formats differ here only in the type of a mip texture, 68 in a WAD2 and 67 in a
    // WAD3. The other types are expected to be the same in both rounds.
    for (const auto& [word, miptex_type] : {std::pair{"wad2", "68"}, std::pair{"wad3", "67"}}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(run(laid, {"t.wad", "B", "q", "--format", word}).exit_code, 0);
        ::unlink((laid / "out/manifest.tsv").c_str());
        // Both rounds unpack into the same directory. The earlier manifest is removed just before,
        // so the types read below belong to this round.
        ASSERT_EQ(run(laid, {"t.wad", "X", "out"}).exit_code, 0);
        const std::string m = fixtures::read_text(laid / "out/manifest.tsv");
        for (const auto& [name, type] :
             {std::pair{"brick", miptex_type}, std::pair{"face", "66"}, std::pair{"colours", "64"},
              std::pair{"odd", "0"}, std::pair{"sky", miptex_type}, std::pair{"status", "66"}})
            EXPECT_EQ(type_in(m, name), type) << name << "\n" << m;
        // A PNG named .lmp.png is encoded to a Quake picture: le32 width and height, then its rows.
        const std::string pic = run(laid, {"t.wad", "P", "status"}).out;
        ASSERT_GE(pic.size(), 8u);
        EXPECT_EQ(pic.substr(0, 8), std::string("\x09\0\0\0\x0e\0\0\0", 8));
        // The 8 bytes of the two sides and one byte for each of the 9 * 14 = 126 pixels, 134 in
        // all.
        EXPECT_EQ(pic.size(), 8u + 9 * 14);
        // A plain PNG is encoded to a mip texture: its four levels of index 7 after the 40 bytes of header.
        const std::string tex = run(laid, {"t.wad", "P", "sky"}).out;
        // The size is a lower bound, so data after the four levels, such as the palette a WAD3
        // texture carries, is allowed.
        ASSERT_GE(tex.size(), 40u + 256 + 64 + 16 + 4);
        // The 340 bytes are 256 + 64 + 16 + 4, all four levels. The source is of one colour, so
        // its smaller levels must have that colour too.
        EXPECT_EQ(tex.substr(40, 340), std::string(340, '\7'));
    }
    // A adds a laid-out texture with its type though its name says nothing.
    ASSERT_EQ(run(laid, {"t.wad", "A", "stone", "q/brick"}).exit_code, 0);
    ::unlink((laid / "out/manifest.tsv").c_str());
    ASSERT_EQ(run(laid, {"t.wad", "X", "out"}).exit_code, 0);
    // The archive left by the loop is the one of its last round, a WAD3, so the added texture has
    // type 67 and not 68.
    EXPECT_EQ(type_in(fixtures::read_text(laid / "out/manifest.tsv"), "stone"), "67");
}

// The counterpart of the test above: these files hold five bytes that fit no layout, so the name
// has to decide. An .lmp is a picture, 66, except palette.lmp, which gets 64.
TEST(Tree, AQuakeTextureWadFromAFolderTakesEachEntrysTypeFromItsExtension) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "q");
    for (const char* f : {"wall.mip", "conback.lmp", "palette.lmp", "other"})
        fixtures::write_text(dir / ("q/" + std::string(f)), "bytes");
    ASSERT_EQ(run(dir, {"q.wad", "B", "q", "--format", "wad2"}).exit_code, 0);
    ASSERT_EQ(run(dir, {"q.wad", "X", "out"}).exit_code, 0);
    const std::string m = fixtures::read_text(dir / "out/manifest.tsv");
    for (const char* line :
         {"\tconback\tconback\t5\t", "\tpalette\tpalette\t5\t", "\twall\twall\t5\t", "\tother\tother\t5\t"})
        EXPECT_NE(m.find(line), std::string::npos) << line;
    // The number after the size is the entry's offset. Data starts after a 12-byte header and runs
    // in name order, five bytes each without padding: conback at 12, other at 17, palette at 22
    // and wall at 27.
    EXPECT_NE(m.find("\tconback\t5\t12\tfull=5\ttype=66\t"), std::string::npos) << m;
    EXPECT_NE(m.find("\tpalette\t5\t22\tfull=5\ttype=64\t"), std::string::npos) << m;
    EXPECT_NE(m.find("\tother\t5\t17\tfull=5\ttype=0\t"), std::string::npos) << m;
    EXPECT_NE(m.find("\twall\t5\t27\tfull=5\ttype=68\t"), std::string::npos) << m;
    // The manifest already names its format, so --format beside it is refused even though the two
    // words agree.
    EXPECT_EQ(run(dir, {"x.wad", "B", "out/manifest.tsv", "--format", "wad2"}).exit_code, 1);

    // A takes the type from the file's extension as B does.
    ASSERT_EQ(run(dir, {"q.wad", "A", "added", "q/wall.mip"}).exit_code, 0);
    ASSERT_EQ(run(dir, {"q.wad", "X", "again"}).exit_code, 0);
    // The added entry follows wall, which ends at 27 + 5 = 32.
    EXPECT_NE(
        fixtures::read_text(dir / "again/manifest.tsv").find("\tadded\tadded\t5\t32\tfull=5\ttype=68\t"),
        std::string::npos);
}

// Three PNGs go into one build and come out as three different things, by the folder alone: raw
// indices in flats, a Doom picture at the root, and the file itself in hires.
TEST(Tree, BOfAFolderEncodesEachPngAsWhatItsPlaceHolds) {
    fixtures::TempDir dir;
    content::PngWriter writer;
    content::Picture flat;
    flat.width = flat.height = 64;
    // A flat is a square of 64 by 64 with no header, so this picture has the size of one. The
    // single index 5 makes the expected lump easy to write down, 4096 equal bytes.
    flat.index.assign(64 * 64, 5);
    Bytes flat_png, sprite_png;
    ASSERT_TRUE(writer.write(flat, content::builtin_palette(), flat_png));
    ASSERT_TRUE(writer.write(sprite(), content::builtin_palette(), sprite_png));
    fs::create_directories(dir / "in/flats");
    fs::create_directories(dir / "in/hires");
    fixtures::write_file(dir / "in/flats/floor.png", flat_png);
    fixtures::write_file(dir / "in/titlepic.png", sprite_png);
    fixtures::write_file(dir / "in/hires/wall.png", sprite_png);
    const RunResult b = run(dir, {"new.wad", "B", "in"});
    ASSERT_EQ(b.exit_code, 0) << b.err;

    EXPECT_EQ(run(dir, {"new.wad", "P", "FLOOR"}).out, std::string(64 * 64, '\5')) << "a flat: its indices";
    const std::string pic = run(dir, {"new.wad", "P", "TITLEPIC"}).out;
    content::Picture drawn;
    EXPECT_TRUE(content::decode_doom_picture(Bytes(pic.begin(), pic.end()), drawn)) << "a Doom picture";
    // Decoding gives back the indices drawn at first, so the colours went through the PNG and the
    // palette without being moved to a neighbouring one.
    EXPECT_EQ(drawn.index, sprite().index);
    const std::string hires = run(dir, {"new.wad", "P", "WALL"}).out;
    EXPECT_TRUE(Bytes(hires.begin(), hires.end()) == sprite_png) << "hires/ holds PNGs as they are";
}
