// X DIR --convert and B of what it wrote: pictures, sounds and music out as PNG, WAV and MIDI files and the
// archive back byte for byte; a changed file encoded anew into its entry alone; a changed file of a kind
// that is not made from a file refused. The real WADs and a Quake PAK round trip the same way, and a
// recoloured Freedoom picture leaves the game's demos playing as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "content/doom_picture.h"
#include "content/png.h"
#include "content/raw_picture.h"
#include "tests/content/wad_lumps.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::read_bytes;

content::Picture picture(std::uint32_t w, std::uint32_t h, bool holes) {
    content::Picture p;
    p.width = w;
    p.height = h;
    p.has_offsets = true;
    p.left = 2;
    p.top = -3;
    for (std::uint32_t k = 0; k < w * h; ++k) {
        p.index.push_back(static_cast<std::uint8_t>(k * 11 + 1));
        if (holes) p.opaque.push_back(k % 4 != 0 ? 1 : 0);
    }
    return p;
}

using fixtures::doom_sound;

const std::string kRecolour = std::string(TOVRAK_SOURCE_DIR) + "/tests/main/recolour_png.py";

class UnpackConvert : public ::testing::Test {
protected:
    void SetUp() override {
        content::encode_doom_picture(picture(5, 4, true), patch);
        // The same picture with a byte after its last post: it decodes, but encoding gives other bytes.
        odd = patch;
        odd.push_back(0);
        const Bytes mus = {'M', 'U', 'S', 0x1A, 4, 0, 16,   0,         1,   0,
                           0,   0,   0,   0,    0, 0, 0x90, 60 | 0x80, 100, 0x60};
        wad = read_bytes(dir.write("x.wad", fixtures::build_pwad({{"PATCH1", patch},
                                                                  {"PATCH2", odd},
                                                                  {"DSONE", doom_sound()},
                                                                  {"D_TUNE", mus},
                                                                  {"F_START", {}},
                                                                  {"FLAT1", fixtures::filled(4096, 3)},
                                                                  {"F_END", {}},
                                                                  {"DEMO1", Bytes(30, 9)}})));
    }
    fixtures::RunResult run(const std::vector<std::string>& args) {
        return fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
    }
    fixtures::RunResult recolour(const std::vector<std::string>& args) {
        std::vector<std::string> line = {kRecolour};
        line.insert(line.end(), args.begin(), args.end());
        return fixtures::run_program("/usr/bin/python3", line, {.cwd = dir.path()});
    }
    // The lumps of a WAD of this directory.
    content_tests::Wad lumps(const std::string& name) {
        content_tests::Wad w;
        EXPECT_TRUE(content_tests::read_wad(dir / name, w)) << name;
        return w;
    }
    fixtures::TempDir dir;
    Bytes patch, odd, wad;
};

TEST_F(UnpackConvert, EachKindGoesOutAsItsFileAndBGivesTheArchiveBackExactly) {
    // The option after the operands, before them, or before the archive.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"x.wad", "X", "out", "--convert"},
          std::vector<std::string>{"x.wad", "X", "--convert", "out"},
          std::vector<std::string>{"--convert", "x.wad", "X", "out"}}) {
        const fixtures::RunResult x = run(args);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        EXPECT_EQ(x.err, "");
        for (const char* file : {"PATCH1.png", "PATCH2.png", "PATCH2", "DSONE.wav", "D_TUNE.mid", "D_TUNE",
                                 "FLAT1.png", "DEMO1"})
            EXPECT_TRUE(std::filesystem::exists(dir.root() / "out" / file)) << file;
        // Written exactly from their files: nothing kept besides them.
        for (const char* file : {"PATCH1", "DSONE", "FLAT1", "DEMO1.png"})
            EXPECT_FALSE(std::filesystem::exists(dir.root() / "out" / file)) << file;
        const std::string manifest = fixtures::read_text(dir / "out/manifest.tsv");
        for (const char* field : {"PATCH1.png\t", "convert=doom-picture:", "convert=doom-sound:",
                                  "convert=flat:", "convert=mus:", ":PATCH2\n", ":D_TUNE\n"})
            EXPECT_NE(manifest.find(field), std::string::npos) << field;
        const fixtures::RunResult b = run({"back.wad", "B", "out/manifest.tsv"});
        ASSERT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(b.err, "") << "every file is named: the kept ones too";
        EXPECT_EQ(read_bytes(dir / "back.wad"), wad);
        std::filesystem::remove_all(dir / "out");
    }
}

TEST_F(UnpackConvert, WithTheTreeTheConvertedFilesGoIntoItsFolders) {
    const fixtures::RunResult x = run({"x.wad", "X", "out", "--tree", "--convert"});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out/flats/FLAT1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/PATCH1.png"));
    const fixtures::RunResult b = run({"back.wad", "B", "out"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(read_bytes(dir / "back.wad"), wad);
}

TEST_F(UnpackConvert, AChangedPngIsEncodedIntoItsEntryAloneAndAChangedTuneIsRefused) {
    ASSERT_EQ(run({"x.wad", "X", "out", "--convert"}).exit_code, 0);
    // PATCH1's pixel 1,0 (drawn) takes index 200; PATCH2, kept as stored too, is encoded anew from its PNG.
    ASSERT_EQ(recolour({"out/PATCH1.png", "1", "0", "200"}).exit_code, 0);
    ASSERT_EQ(recolour({"out/PATCH2.png", "2", "1", "201"}).exit_code, 0);
    fixtures::RunResult b = run({"back.wad", "B", "out/manifest.tsv"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    const content_tests::Wad before = lumps("x.wad"), after = lumps("back.wad");
    ASSERT_EQ(after.lumps.size(), before.lumps.size());
    for (std::size_t k = 2; k < before.lumps.size(); ++k) {
        const auto a = before.of(before.lumps[k]), c = after.of(after.lumps[k]);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), c.begin(), c.end())) << before.lumps[k].name;
    }
    content::Picture got;
    ASSERT_TRUE(content::decode_doom_picture(after.of(after.lumps[0]), got));
    content::Picture want = picture(5, 4, true);
    want.index[1] = 200;
    for (std::size_t k = 0; k < want.index.size(); ++k)
        if (!want.is_opaque(k)) want.index[k] = 0; // what a see-through pixel decodes to
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.opaque, want.opaque);
    EXPECT_EQ(got.left, 2);
    EXPECT_EQ(got.top, -3);
    ASSERT_TRUE(content::decode_doom_picture(after.of(after.lumps[1]), got));
    EXPECT_EQ(got.index[5 + 2], 201);

    // A colour of the PNG's own palette that the archive's lacks: the pixels that use it are counted.
    ASSERT_EQ(recolour({"out/PATCH1.png", "--plte", "200", "1", "2", "3"}).exit_code, 0);
    b = run({"back.wad", "B", "out/manifest.tsv"});
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, "tovrak: out/manifest.tsv: PATCH1.png: 1 pixels are not in the palette: each took its "
                     "nearest colour\n");

    // MIDI is not made into MUS: a changed tune is refused, and the archive is not written.
    std::ofstream(dir / "out/D_TUNE.mid", std::ios::app) << "x";
    std::filesystem::remove(dir / "back.wad");
    b = run({"back.wad", "B", "out/manifest.tsv"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(
        b.err.find("D_TUNE.mid: an entry of this kind (mus music) is not made from a file (its bytes as "
                   "stored are in D_TUNE)"),
        std::string::npos)
        << b.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "back.wad"));
}

// --palette names the palette of an archive that has none: X's PNGs are in it, the manifest keeps it, and
// B encodes a changed PNG in it, so the PNG's indices stay. The archive's own palette comes first.
TEST_F(UnpackConvert, APaletteNamedForAnArchiveWithoutOneIsTheOneBEncodesIn) {
    Bytes named(768);
    for (std::size_t k = 0; k < named.size(); ++k) named[k] = static_cast<std::uint8_t>(k * 5 + 1);
    dir.write("named.lmp", named);
    dir.write("holder.pak", fixtures::build_quake_pak({{"gfx/palette.lmp", named}}));
    content::PngImage image;
    std::string why;
    for (const char* file : {"named.lmp", "holder.pak"}) {
        std::filesystem::remove_all(dir / "out");
        const fixtures::RunResult x = run({"x.wad", "X", "out", "--convert", "--palette", file});
        ASSERT_EQ(x.exit_code, 0) << x.err;
        ASSERT_TRUE(content::read_png(read_bytes(dir / "out/PATCH1.png"), image, why)) << why;
        EXPECT_EQ(Bytes(image.palette.begin(), image.palette.end()), named) << file;
    }
    EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("archive\tpalette\t0106"),
              std::string::npos);
    ASSERT_EQ(recolour({"out/PATCH1.png", "1", "0", "200"}).exit_code, 0);
    const fixtures::RunResult b = run({"back.wad", "B", "out"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(b.err, "") << "no pixel took another colour";
    content::Picture got;
    ASSERT_TRUE(content::decode_doom_picture(lumps("back.wad").of(lumps("back.wad").lumps[0]), got));
    EXPECT_EQ(got.index[1], 200);

    // The archive's own palette comes before the one named, and then the manifest records none.
    dir.write("own.wad", fixtures::build_pwad({{"PLAYPAL", fixtures::filled(768, 9)}, {"PATCH1", patch}}));
    std::filesystem::remove_all(dir / "out");
    ASSERT_EQ(run({"own.wad", "X", "out", "--convert", "--palette", "named.lmp"}).exit_code, 0);
    ASSERT_TRUE(content::read_png(read_bytes(dir / "out/PATCH1.png"), image, why)) << why;
    EXPECT_EQ(Bytes(image.palette.begin(), image.palette.end()), fixtures::filled(768, 9));
    EXPECT_EQ(fixtures::read_text(dir / "out/manifest.tsv").find("palette\t"), std::string::npos);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"x.wad", "X", "out", "--palette", "named.lmp"},
          std::vector<std::string>{"x.wad", "X", "out", "--convert", "--palette"}}) {
        const fixtures::RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "tovrak: x.wad: X takes --palette FILE with --convert\n");
    }
    const fixtures::RunResult r = run({"x.wad", "X", "out2", "--convert", "--palette", "x.wad"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("x.wad is neither a palette"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out2"));
}

// Enough pictures that B encodes them on several threads: what it says, and the first refusal, still come
// in the manifest's order, and every entry gets its own bytes.
TEST_F(UnpackConvert, ManyFilesAreSaidAndRefusedInTheManifestsOrder) {
    std::vector<fixtures::Entry> entries;
    std::vector<Bytes> patches(300);
    for (std::size_t k = 0; k < patches.size(); ++k) {
        content::encode_doom_picture(picture(3 + k % 7, 2 + k % 5, k % 2 == 0), patches[k]);
        char name[24]; // room for any size_t, though the names stay within 8 bytes
        std::snprintf(name, sizeof name, "P%04zu", k);
        entries.push_back({name, patches[k]});
    }
    const Bytes many = read_bytes(dir.write("many.wad", fixtures::build_pwad(entries)));
    ASSERT_EQ(run({"many.wad", "X", "out", "--convert"}).exit_code, 0);
    fixtures::RunResult b = run({"back.wad", "B", "out/manifest.tsv"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(read_bytes(dir / "back.wad"), many);

    for (const char* png : {"out/P0291.png", "out/P0011.png"})
        ASSERT_EQ(recolour({png, "--plte", "1", "1", "2", "3"}).exit_code, 0);
    b = run({"back.wad", "B", "out/manifest.tsv"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    const std::string moved = ": 1 pixels are not in the palette: each took its nearest colour\n";
    EXPECT_EQ(b.err,
              "tovrak: out/manifest.tsv: P0011.png" + moved + "tovrak: out/manifest.tsv: P0291.png" + moved);

    for (const char* png : {"out/P0250.png", "out/P0100.png"}) std::filesystem::resize_file(dir / png, 40);
    b = run({"back.wad", "B", "out/manifest.tsv"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("P0100.png: "), std::string::npos) << b.err;
    EXPECT_EQ(b.err.find("P0250.png"), std::string::npos) << b.err;
}
// The real archives, each in a test of its own so that they run side by side (about a second each).
class RealArchive : public ::testing::TestWithParam<const char*> {};

TEST_P(RealArchive, XConvertThenBGivesTheIdenticalFile) {
    const std::string path = GetParam();
    if (::access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << path << " here";
    fixtures::TempDir dir;
    fixtures::RunResult r =
        fixtures::run_program(TOVRAK_BINARY, {path, "X", "out", "--convert"}, {.cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("convert="), std::string::npos);
    r = fixtures::run_program(TOVRAK_BINARY, {"back", "B", "out/manifest.tsv"}, {.cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_bytes(dir / "back") == read_bytes(path));
}

INSTANTIATE_TEST_SUITE_P(Installed, RealArchive,
                         ::testing::Values("/usr/share/games/doom/freedoom2.wad",
                                           "/usr/share/games/doom/freedoom1.wad",
                                           "/usr/share/games/doom/freedm.wad",
                                           "/usr/share/games/quake/quakespasm.pak"));

} // namespace

namespace {

const std::string kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

// The demo's analysis and its "Timed N gametics" line as dsda-doom plays it on `iwad`, run in `dir`.
std::string play(const std::string& iwad, const std::string& demo, const std::string& dir) {
    const fixtures::RunResult r =
        fixtures::run_program("/usr/bin/env",
                              {"SDL_VIDEODRIVER=dummy", "HOME=" + dir, "/usr/games/dsda-doom", "-iwad", iwad,
                               "-fastdemo", demo, "-nodraw", "-nosound", "-analysis"},
                              {.cwd = dir});
    const std::size_t timed = r.out.find("Timed ");
    const std::string line =
        timed == std::string::npos ? "" : r.out.substr(timed, r.out.find('\n', timed) - timed);
    return line.substr(0, line.find(" in ")) + "\n" + fixtures::read_text(dir + "/analysis.txt");
}

TEST(ConvertedFreedoom2, ARecolouredPictureChangesItsEntryAloneAndTheDemosPlayAsBefore) {
    if (::access(kFreedoom2.c_str(), R_OK) != 0 || ::access("/usr/games/dsda-doom", X_OK) != 0)
        GTEST_SKIP() << "no freedoom2.wad or dsda-doom here";
    fixtures::TempDir dir;
    ASSERT_EQ(fixtures::run_program(TOVRAK_BINARY, {kFreedoom2, "X", "out", "--convert"}, {.cwd = dir.path()})
                  .exit_code,
              0);
    content::PngImage png;
    std::string why;
    ASSERT_TRUE(content::read_png(read_bytes(dir / "out/AG128_1.png"), png, why)) << why;
    const int recoloured = png.index[0] == 100 ? 101 : 100;
    ASSERT_EQ(fixtures::run_program("/usr/bin/python3",
                                    {kRecolour, "out/AG128_1.png", "0", "0", std::to_string(recoloured)},
                                    {.cwd = dir.path()})
                  .exit_code,
              0);
    const fixtures::RunResult b =
        fixtures::run_program(TOVRAK_BINARY, {"back.wad", "B", "out/manifest.tsv"}, {.cwd = dir.path()});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    content_tests::Wad before, after;
    ASSERT_TRUE(content_tests::read_wad(kFreedoom2, before));
    ASSERT_TRUE(content_tests::read_wad(dir / "back.wad", after));
    ASSERT_EQ(after.lumps.size(), before.lumps.size());
    std::vector<std::string> changed;
    for (std::size_t k = 0; k < before.lumps.size(); ++k) {
        const auto x = before.of(before.lumps[k]), y = after.of(after.lumps[k]);
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) changed.push_back(after.lumps[k].name);
        if (after.lumps[k].name != "AG128_1") continue;
        content::Picture pic;
        ASSERT_TRUE(content::decode_doom_picture(y, pic));
        EXPECT_EQ(pic.index[0], recoloured);
        EXPECT_TRUE(std::equal(pic.index.begin() + 1, pic.index.end(), png.index.begin() + 1));
    }
    EXPECT_EQ(changed, std::vector<std::string>{"AG128_1"});
    for (const char* demo : {"DEMO1", "DEMO2", "DEMO3"}) {
        const std::string lmp = dir / (std::string(demo) + ".lmp");
        fixtures::write_text(lmp, fixtures::run_program(TOVRAK_BINARY, {kFreedoom2, "P", demo}).out);
        std::filesystem::create_directories(dir / "a");
        std::filesystem::create_directories(dir / "b");
        const std::string played = play(kFreedoom2, lmp, dir / "a");
        EXPECT_NE(played.find("Timed "), std::string::npos) << demo;
        EXPECT_EQ(play(dir / "back.wad", lmp, dir / "b"), played) << demo;
    }
}

// deutex names its files by the lump's name in lower case, with '\' as '^'.
std::string lump_name_of(const std::filesystem::path& file) {
    std::string name = file.stem().string();
    for (char& c : name) c = c == '^' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The first difference between two PNGs of one picture; "" when they agree: the size, the offsets, see-through
// in the same places, the same index for every drawn pixel (a picture without see-through pixels: for every
// pixel, as deutex marks its see-through index in a flat's tRNS all the same).
// `listed`: the offsets deutex gives in wadinfo.txt instead of a grAb chunk, where it does.
std::string compare_png(const content::PngImage& ours, const content::PngImage& theirs,
                        std::optional<std::pair<int, int>> listed) {
    if (ours.width != theirs.width || ours.height != theirs.height) return "size differs";
    if (!ours.indexed || !theirs.indexed) return "not indexed";
    // A picture at offsets 0, 0 may go without a grAb chunk.
    const auto at = [](const content::PngImage& p) {
        return p.has_grab ? std::pair(p.grab_x, p.grab_y) : std::pair(0, 0);
    };
    if (at(ours) != (theirs.has_grab || !listed ? at(theirs) : *listed)) return "offsets differ";
    const bool holes =
        std::any_of(ours.index.begin(), ours.index.end(), [&](std::uint8_t i) { return ours.alpha[i] == 0; });
    for (std::size_t k = 0; k < ours.index.size(); ++k) {
        const bool clear = holes && ours.alpha[ours.index[k]] == 0;
        if (holes && clear != (theirs.alpha[theirs.index[k]] == 0))
            return "see-through differs at " + std::to_string(k);
        if (!clear && ours.index[k] != theirs.index[k]) return "index differs at " + std::to_string(k);
    }
    return "";
}

TEST(ConvertedFreedoom2, EveryPngXWritesMatchesDeutexExtract) {
    if (::access(kFreedoom2.c_str(), R_OK) != 0 || ::access("/usr/games/deutex", X_OK) != 0)
        GTEST_SKIP() << "no freedoom2.wad or deutex here";
    fixtures::TempDir dir;
    std::filesystem::create_directories(dir / "theirs");
    ASSERT_EQ(fixtures::run_program("/usr/games/deutex", {"-extract", kFreedoom2}, {.cwd = dir / "theirs"})
                  .exit_code,
              0);
    ASSERT_EQ(
        fixtures::run_program(TOVRAK_BINARY, {kFreedoom2, "X", "ours", "--convert"}, {.cwd = dir.path()})
            .exit_code,
        0);
    // The file X wrote for the first lump of each name, as deutex takes it, from the manifest.
    std::map<std::string, std::string> ours;
    std::istringstream manifest(fixtures::read_text(dir / "ours/manifest.tsv"));
    for (std::string line; std::getline(manifest, line);) {
        std::vector<std::string> cols;
        for (std::size_t at = 0, tab = 0; tab != std::string::npos; at = tab + 1)
            cols.push_back(line.substr(at, (tab = line.find('\t', at)) - at));
        if (cols[0] == "entry" && cols.size() > 3) ours.emplace(cols[2], cols[3]);
    }
    std::map<std::string, std::pair<int, int>> listed;
    std::istringstream info(fixtures::read_text(dir / "theirs/wadinfo.txt"));
    for (std::string line; std::getline(info, line);) {
        std::istringstream words(line);
        std::string name;
        int x = 0, y = 0;
        if (words >> name >> x >> y) listed[name] = {x, y};
    }
    std::size_t pictures = 0;
    content::PngImage a, b;
    std::string why;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir / "theirs")) {
        if (f.path().extension() != ".png") continue;
        const std::string name = lump_name_of(f.path());
        ASSERT_TRUE(ours.contains(name)) << name;
        ASSERT_TRUE(content::read_png(read_bytes(dir / "ours/" + ours[name]), a, why)) << name << ": " << why;
        ASSERT_TRUE(content::read_png(read_bytes(f.path()), b, why)) << f.path() << ": " << why;
        const auto place = listed.find(name);
        EXPECT_EQ(compare_png(a, b, place == listed.end() ? std::nullopt : std::optional(place->second)), "")
            << name;
        ++pictures;
    }
    EXPECT_EQ(pictures, 3016u);
}

} // namespace
