// Pictures: the Doom picture's posts both ways (tall ones too), a hostile lump left as data, and PNG out and
// back in, indexed and RGBA, with the pixels that moved counted.
#include <gtest/gtest.h>

#include "content/convert.h"
#include "content/doom_picture.h"
#include "content/raw_picture.h"

namespace {

using namespace content;

// A picture whose pixel (x, y) is drawn where (x + y) % 3 != 0, in index (x * 7 + y) % 256.
Picture pattern(std::uint32_t width, std::uint32_t height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.left = -5;
    p.top = 300;
    p.has_offsets = true;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            p.index.push_back(static_cast<std::uint8_t>((x * 7 + y) % 256));
            p.opaque.push_back((x + y) % 3 != 0 ? 1 : 0);
        }
    return p;
}

void expect_same(const Picture& a, const Picture& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    for (std::size_t k = 0; k < a.index.size(); ++k) {
        ASSERT_EQ(a.is_opaque(k), b.is_opaque(k)) << "pixel " << k;
        if (a.is_opaque(k)) {
            ASSERT_EQ(a.index[k], b.index[k]) << "pixel " << k;
        }
    }
}

Palette distinct_palette() {
    Palette p;
    for (std::size_t k = 0; k < 256; ++k) {
        p.rgb[3 * k] = static_cast<std::uint8_t>(k);
        p.rgb[3 * k + 1] = static_cast<std::uint8_t>(255 - k);
        p.rgb[3 * k + 2] = static_cast<std::uint8_t>((k * 3) & 0xFF);
    }
    return p;
}

TEST(DoomPicture, PostsGoBothWaysForShortTallAndSolidPictures) {
    for (const auto& [w, h] : {std::pair{5u, 7u}, std::pair{3u, 700u}, std::pair{1u, 256u}}) {
        Picture in = pattern(w, h);
        if (h == 256) in.opaque.assign(in.index.size(), 1); // one long run, cut into posts of 254
        std::vector<std::uint8_t> lump;
        encode_doom_picture(in, lump);
        Picture out;
        ASSERT_TRUE(decode_doom_picture(lump, out)) << w << "x" << h;
        expect_same(in, out);
    }
}

TEST(DoomPicture, ALumpWhoseColumnsOrPostsRunPastItsEndIsData) {
    Picture in = pattern(4, 6);
    std::vector<std::uint8_t> good;
    encode_doom_picture(in, good);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&);
    };
    const Case cases[] = {
        {"a column pointer past the end", [](std::vector<std::uint8_t>& b) { b[8 + 4 * 3] = 0xF0; }},
        {"a column pointer into the table", [](std::vector<std::uint8_t>& b) { b[8] = 4; }},
        {"cut before the last column ends", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        {"a post longer than what follows", [](std::vector<std::uint8_t>& b) { b[b[8] + 1] = 200; }},
        {"a post below the picture's bottom", [](std::vector<std::uint8_t>& b) { b[b[8]] = 5; }},
        {"more columns than the table has room for", [](std::vector<std::uint8_t>& b) { b[0] = 200; }},
        {"no height", [](std::vector<std::uint8_t>& b) { b[2] = b[3] = 0; }},
    };
    Converter converter;
    Decoded decoded;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        c.spoil(bad);
        Picture out;
        EXPECT_FALSE(decode_doom_picture(bad, out)) << c.what;
        const EntryContext entry{Family::DoomWad, "BADPATCH", {}, -1};
        EXPECT_EQ(converter.decode(entry, bad, decoded), Kind::Data) << c.what;
    }
}

TEST(Png, AnIndexedPngComesBackWithItsIndicesOffsetsAndSeeThroughPixels) {
    const Palette palette = distinct_palette();
    const Picture in = pattern(9, 4);
    PngWriter writer;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(writer.write(in, palette, file));
    PngImage image;
    std::string why;
    ASSERT_TRUE(read_png(file, image, why)) << why;
    EXPECT_TRUE(image.indexed);
    Picture out;
    Quantised q;
    quantise(image, palette, out, q);
    EXPECT_TRUE(q.same_palette);
    EXPECT_EQ(q.moved, 0u);
    expect_same(in, out);
}

TEST(Png, APictureDrawingEveryIndexGoesOutAsRgbaAndComesBackExactly) {
    const Palette palette = distinct_palette();
    Picture in = pattern(256, 3);
    for (std::size_t x = 0; x < 256; ++x) { // row 0 draws every index
        in.index[x] = static_cast<std::uint8_t>(x);
        in.opaque[x] = 1;
    }
    PngWriter writer;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(writer.write(in, palette, file));
    PngImage image;
    std::string why;
    ASSERT_TRUE(read_png(file, image, why)) << why;
    EXPECT_FALSE(image.indexed);
    Picture out;
    Quantised q;
    quantise(image, palette, out, q);
    EXPECT_EQ(q.moved, 0u);
    expect_same(in, out);

    // One pixel recoloured off the palette takes the nearest colour and is counted.
    image.rgba[4 * 5] ^= 1;
    quantise(image, palette, out, q);
    EXPECT_EQ(q.moved, 1u);
    EXPECT_EQ(out.index[5], 5);
}

TEST(Png, DamagedFilesAreRefusedWithAReason) {
    const Palette palette = distinct_palette();
    PngWriter writer;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(writer.write(pattern(8, 8), palette, file));
    PngImage image;
    std::string why;
    for (const std::size_t cut : {std::size_t{4}, std::size_t{40}, file.size() - 13, file.size() - 1}) {
        const std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(read_png(part, image, why)) << "cut at " << cut;
        EXPECT_FALSE(why.empty());
    }
    std::vector<std::uint8_t> flipped = file;
    flipped[file.size() - 20] ^= 0x40; // inside the image data: its checksum no longer holds
    EXPECT_FALSE(read_png(flipped, image, why));
}

TEST(PictureKinds, FlatsScreensAndQuakePicturesGoBothWaysAndOddSizesAreData) {
    Converter converter;
    const Palette palette = distinct_palette();
    PngWriter writer;
    Decoded decoded;
    struct Case {
        EntryContext entry;
        std::size_t size;
        Kind kind;
    };
    Placement flats;
    flats.space = Namespace::Flats;
    const Case cases[] = {
        {{Family::DoomWad, "FLOOR1", flats, -1}, 4096, Kind::Flat},
        {{Family::DoomWad, "BIGFLAT", flats, -1}, 16384, Kind::Flat},
        {{Family::DoomWad, "ODDFLAT", flats, -1}, 4000, Kind::Data},
        {{Family::DoomWad, "TITLE", {}, -1}, 64000, Kind::RawScreen},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> lump(c.size);
        for (std::size_t k = 0; k < lump.size(); ++k) lump[k] = static_cast<std::uint8_t>(k * 13);
        ASSERT_EQ(converter.decode(c.entry, lump, decoded), c.kind) << c.entry.name;
        if (c.kind == Kind::Data) continue;
        std::vector<std::uint8_t> png, back;
        ASSERT_EQ(converter.convert(c.entry, lump, palette, png), c.kind);
        Encoded report;
        std::string why;
        ASSERT_TRUE(converter.encode(c.kind, png, palette, back, report, why)) << why;
        EXPECT_TRUE(back == lump) << c.entry.name;
    }
    Picture q = pattern(6, 5);
    std::vector<std::uint8_t> lmp, png, back;
    encode_quake_picture(q, lmp);
    const EntryContext entry{Family::Paths, "gfx/ranking.lmp", {}, -1};
    ASSERT_EQ(converter.convert(entry, lmp, palette, png), Kind::QuakePicture);
    Encoded report;
    std::string why;
    ASSERT_TRUE(converter.encode(Kind::QuakePicture, png, palette, back, report, why)) << why;
    EXPECT_TRUE(back == lmp);
}

} // namespace
