// B of the kinds whose converted files carry more than a picture's indices: a palette's swatch sheet, a
// colour map's strip, Quake and Half-Life textures (a name, four levels, Half-Life's own palette) and the
// Half-Life picture. Unchanged, each comes back byte for byte; changed, each is encoded anew from its file,
// keeping what the file cannot hold (a texture's name, the byte after a colour map's rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/convert.h"
#include "content/palette.h"
#include "content/png.h"
#include "content/raw_picture.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/wad3.h"

namespace {

using fixtures::Bytes;
using fixtures::read_bytes;

const std::string kRecolour = std::string(TOVRAK_SOURCE_DIR) + "/tests/main/recolour_png.py";

Bytes builtin_bytes() {
    const auto& rgb = content::builtin_palette().rgb;
    return {rgb.begin(), rgb.end()};
}

// A 16 x 16 texture of index `fill` but for pixel 0 (index 255), its levels of `level` bytes, `name` in its
// name field, and for WAD3 `palette` after its levels with two bytes of padding.
Bytes texture(const std::string& name, std::uint8_t fill, std::uint8_t level, const Bytes* palette) {
    Bytes t(16, 0);
    std::copy(name.begin(), name.end(), t.begin());
    content::put_le32(t, 16);
    content::put_le32(t, 16);
    for (std::uint32_t at : {40u, 40u + 256, 40u + 256 + 64, 40u + 256 + 64 + 16}) content::put_le32(t, at);
    t.push_back(255);
    t.insert(t.end(), 255, fill);
    t.insert(t.end(), 64 + 16 + 4, level);
    if (palette == nullptr) return t;
    content::put_le16(t, 256);
    t.insert(t.end(), palette->begin(), palette->end());
    content::put_le16(t, 0);
    return t;
}

// A WAD2 or WAD3 whose entry k has type byte types[k].
Bytes typed(Bytes wad, const std::string& types) {
    const std::uint32_t dir = wad[8] | (wad[9] << 8) | (wad[10] << 16) | (wad[11] << 24);
    for (std::size_t k = 0; k < types.size(); ++k)
        wad[dir + 32 * k + 12] = static_cast<std::uint8_t>(types[k]);
    return wad;
}

class ConvertBack : public ::testing::Test {
protected:
    fixtures::RunResult run(const std::vector<std::string>& args) {
        return fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
    }
    void recolour(const std::vector<std::string>& args) {
        std::vector<std::string> line = {kRecolour};
        line.insert(line.end(), args.begin(), args.end());
        ASSERT_EQ(fixtures::run_program("/usr/bin/python3", line, {.cwd = dir.path()}).exit_code, 0);
    }
    // X --convert of `archive`, then B of it unchanged: the identical file.
    void round_trip(const std::string& archive) {
        fixtures::RunResult r = run({archive, "X", "out", "--convert"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run({"back", "B", "out"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_bytes(dir / "back"), read_bytes(dir / archive));
    }
    Bytes entry(const std::string& name) {
        const fixtures::RunResult r = run({"back", "P", name});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return {r.out.begin(), r.out.end()};
    }
    fixtures::TempDir dir;
};

TEST_F(ConvertBack, APaletteSheetAndAColourMapStripAreEncodedFromTheirPictures) {
    Bytes playpal = builtin_bytes(), colormap(512);
    for (std::size_t k = 0; k < 768; ++k) playpal.push_back(static_cast<std::uint8_t>(k * 7));
    for (std::size_t k = 0; k < colormap.size(); ++k) colormap[k] = static_cast<std::uint8_t>(k * 3);
    dir.write("x.wad", fixtures::build_pwad({{"PLAYPAL", playpal}, {"COLORMAP", colormap}}));
    round_trip("x.wad");
    // Encoding the files gives the entries back: nothing is kept beside them.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/PLAYPAL"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/COLORMAP"));

    // Colour 5 of the second palette painted over, the whole swatch; one index of the strip's second row.
    content::PngImage sheet;
    std::string why;
    ASSERT_TRUE(content::read_png(read_bytes(dir / "out/PLAYPAL.png"), sheet, why)) << why;
    content::RgbPicture rgb{sheet.width, sheet.height, {}};
    for (std::size_t k = 0; k < sheet.rgba.size(); k += 4)
        rgb.rgb.insert(rgb.rgb.end(), sheet.rgba.begin() + k, sheet.rgba.begin() + k + 3);
    const auto paint = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
        for (std::uint32_t y = y0; y < y0 + h; ++y)
            for (std::uint32_t x = x0; x < x0 + w; ++x)
                std::copy_n("\x01\x02\x03", 3, rgb.rgb.begin() + (y * rgb.width + x) * 3);
        content::PngWriter writer;
        Bytes png;
        ASSERT_TRUE(writer.write(rgb, png));
        dir.write("out/PLAYPAL.png", png);
    };
    paint(5 * 8, 128, 8, 8);
    recolour({"out/COLORMAP.png", "10", "1", "77"});
    fixtures::RunResult r = run({"back", "B", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    playpal[768 + 15] = 1;
    playpal[768 + 16] = 2;
    playpal[768 + 17] = 3;
    colormap[256 + 10] = 77;
    EXPECT_EQ(entry("PLAYPAL"), playpal);
    EXPECT_EQ(entry("COLORMAP"), colormap);

    // Half a swatch painted: which colour is meant is not known, and B says where.
    paint(7 * 8, 0, 4, 8);
    r = run({"back", "B", "out"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("PLAYPAL.png: the swatch of palette 0, colour 7 holds more than one colour"),
              std::string::npos)
        << r.err;

    // Quake's colour map has a byte after its rows: kept, also when the strip is changed.
    colormap.push_back(0x21);
    dir.write("x.pak", fixtures::build_quake_pak({{"gfx/colormap.lmp", colormap}}));
    std::filesystem::remove_all(dir / "out");
    round_trip("x.pak");
    recolour({"out/gfx/colormap.lmp.png", "0", "0", "5"});
    r = run({"back", "B", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    colormap[0] = 5;
    EXPECT_EQ(entry("gfx/colormap.lmp"), colormap);
}

TEST_F(ConvertBack, TexturesKeepTheirNameAndMakeTheirSmallerLevelsAnew) {
    const std::string name("WALL1\0old", 9);
    dir.write("x.wad", typed(fixtures::build_wad2(
                                 {{"PALETTE", builtin_bytes()}, {"WALL1", texture(name, 40, 41, nullptr)}}),
                             "@D"));
    round_trip("x.wad");
    recolour({"out/WALL1.png", "3", "2", "9"});
    fixtures::RunResult r = run({"back", "B", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("WALL1.png: its three smaller mip levels were made anew from it"), std::string::npos)
        << r.err;
    const Bytes wall = entry("WALL1");
    ASSERT_EQ(wall.size(), 40u + 256 + 64 + 16 + 4);
    const Bytes header = texture(name, 0, 0, nullptr);
    EXPECT_EQ(Bytes(wall.begin(), wall.begin() + 40), Bytes(header.begin(), header.begin() + 40))
        << "its name field as stored, and the standard offsets";
    EXPECT_EQ(wall[40 + 2 * 16 + 3], 9);
    EXPECT_EQ(wall[40 + 2 * 16 + 4], 40);
    // A level's block of index 40 alone stays 40; the blocks of the changed pixel and of pixel 0 change.
    EXPECT_EQ(wall[40 + 256 + 8 * 4 + 5], 40);
    EXPECT_EQ(wall[40 + 256 + 64 + 16 + 3], 40);
    EXPECT_NE(wall[40 + 256 + 64 + 16], 41);
}

TEST_F(ConvertBack, HalfLifeTexturesAndPicturesCarryTheirOwnPalette) {
    Bytes own;
    for (int k = 0; k < 256; ++k)
        own.insert(own.end(), {std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k / 2)});
    Bytes pic;
    content::put_le32(pic, 8);
    content::put_le32(pic, 4);
    for (std::uint8_t k = 0; k < 32; ++k) pic.push_back(k);
    content::put_le16(pic, 256);
    pic.insert(pic.end(), own.begin(), own.end());
    content::put_le16(pic, 0);
    dir.write("x.wad",
              typed(fixtures::build_wad3({{"{FENCE", texture("{FENCE", 7, 7, &own)}, {"PIC", pic}}), "CB"));
    round_trip("x.wad");
    // The texture's colour 7 changed in its PNG's palette: the texture's palette changes, not its indices.
    // The picture's pixel 1, 0 takes another index.
    recolour({"out/{FENCE.png", "--plte", "7", "1", "2", "3"});
    recolour({"out/PIC.png", "1", "0", "200"});
    const fixtures::RunResult r = run({"back", "B", "out"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes fence = entry("{FENCE");
    ASSERT_EQ(fence.size(), 40u + 340 + 2 + 768 + 2);
    EXPECT_EQ(fence[40], 255) << "a see-through pixel stays index 255";
    EXPECT_EQ(fence[41], 7);
    EXPECT_EQ(Bytes(fence.begin() + 382 + 21, fence.begin() + 382 + 24), Bytes({1, 2, 3}));
    pic[8 + 1] = 200;
    EXPECT_EQ(entry("PIC"), pic);
}

} // namespace
