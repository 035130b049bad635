// P NAME --png|--wav|--mid and R ENTRY FILE --png|--wav through the binary: an entry out as the file it
// holds, back in encoded as its kind, the palette each picture is shown in, and the refusals.
#include <gtest/gtest.h>

#include "content/doom_picture.h"
#include "content/palette.h"
#include "content/png.h"
#include "content/raw_picture.h"
#include "content/sound.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;

// Width 5 against a hole at each fourth pixel moves the hole from row to row: k = 0 and 4 fall in
// row 0, 8, 12 and 16 in columns 3, 2 and 1 of the rows below. So each column has exactly one
// see-through pixel, and columns 2 and 3 are split in two by theirs. The highest index is 19 * 11
// = 209, which still fits a byte.
content::Picture patch() {
    content::Picture p;
    p.width = 5;
    p.height = 4;
    p.has_offsets = true;
    p.left = 2;
    p.top = 3;
    for (std::uint32_t k = 0; k < 20; ++k) {
        p.index.push_back(static_cast<std::uint8_t>(k * 11));
        p.opaque.push_back(k % 4 != 0 ? 1 : 0);
    }
    return p;
}

using fixtures::doom_sound;

// A 16-byte header, then a score of one note: the high bit on 60 says that a volume byte, 100,
// follows it.
Bytes mus() {
    Bytes m = {'M', 'U', 'S', 0x1A, 3, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x90, 60 | 0x80, 100, 0x60};
    // Four bytes follow the header, so the 3 set above has to become 4; a change to the score must
    // change this too.
    m[4] = 4; // the score's length
    return m;
}

using fixtures::read_bytes;

// Each test has its own fixture object and SetUp writes x.wad again, so an R in one test does not
// reach the next. Within a test, later steps see what earlier ones wrote.
class ConvertCommands : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes lump;
        content::encode_doom_picture(patch(), lump);
        // The order counts: the tests name entries by number (#2 DSONE, #3 D_TUNE, #4 F_START, #7
        // DEMO1), so a new lump belongs at the end. There is no PLAYPAL on purpose, as two tests
        // rely on its absence. FLAT1 has no header to give its size: 4096 bytes between the F_
        // markers are 64 x 64.
        wad = dir.write("x.wad", fixtures::build_pwad({{"PATCH1", lump},
                                                       {"DSONE", doom_sound()},
                                                       {"D_TUNE", mus()},
                                                       {"F_START", {}},
                                                       {"FLAT1", Bytes(4096, 7)},
                                                       {"F_END", {}},
                                                       {"DEMO1", Bytes(30, 9)}}));
    }
    // Running inside the temporary directory lets the tests pass bare file names, which the
    // expected messages then repeat.
    fixtures::RunResult run(const std::vector<std::string>& args) {
        return fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
    }
    // P's output to a file, read back.
    Bytes print(const std::vector<std::string>& args, int expect = 0) {
        // The shell takes the binary as $0 and the rest as "$@", so an argument such as #3 arrives
        // unchanged, and the program's exit code becomes the shell's. Each call overwrites
        // out.bin.
        std::vector<std::string> line = {"-c", "\"$0\" \"$@\" > out.bin", TOVRAK_BINARY};
        line.insert(line.end(), args.begin(), args.end());
        const fixtures::RunResult r = fixtures::run_program("/bin/sh", line, {.cwd = dir.path()});
        EXPECT_EQ(r.exit_code, expect) << r.err;
        return read_bytes(dir / "out.bin");
    }
    fixtures::TempDir dir;
    std::string wad;
};

TEST_F(ConvertCommands, EachKindComesOutAsItsFileAndOtherEntriesAreRefused) {
    content::PngImage image;
    std::string why;
    ASSERT_TRUE(content::read_png(print({"x.wad", "P", "PATCH1", "--png"}), image, why)) << why;
    content::Picture back;
    content::Quantised q;
    content::quantise(image, content::builtin_palette(), back, q); // the WAD has no PLAYPAL
    EXPECT_TRUE(q.same_palette);
    EXPECT_EQ(back.index.size(), 20u);
    // 5 x 4 pixels. The offsets below can only have come through the PNG, since `back` is filled
    // from nothing else.
    EXPECT_EQ(back.left, 2);
    EXPECT_EQ(back.top, 3);

    content::Sound s;
    ASSERT_TRUE(content::read_wav(print({"x.wad", "P", "DSONE", "--wav"}), s, why)) << why;
    EXPECT_EQ(s.rate, 11025u);
    EXPECT_EQ(s.u8.size(), 64u);
    const Bytes midi = print({"x.wad", "P", "#3", "--mid"});
    EXPECT_EQ(std::string(midi.begin(), midi.begin() + 4), "MThd");
    ASSERT_TRUE(content::read_png(print({"x.wad", "P", "FLAT1", "--png"}), image, why)) << why;
    EXPECT_EQ(image.width, 64u);

    // Code 1 is for an entry that is not of the kind asked for, 2 for a command line that is wrong
    // whatever the entry holds.
    struct Refusal {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const Refusal refusals[] = {
        {{"x.wad", "P", "DEMO1", "--png"},
         1,
         "tovrak: x.wad: entry #7 (DEMO1) is not a picture: it holds data\n"},
        {{"x.wad", "P", "DSONE", "--png"},
         1,
         "tovrak: x.wad: entry #2 (DSONE) is not a picture: it holds doom sound\n"},
        {{"x.wad", "P", "F_START", "--png"},
         1,
         "tovrak: x.wad: entry #4 (F_START) is not a picture: it holds data\n"},
        {{"x.wad", "P", "PATCH1", "--png", "--wav"},
         2,
         "tovrak: x.wad: P takes one of --png, --wav and --mid\n"},
        {{"x.wad", "P", "PATCH1", "--gif"},
         2,
         "tovrak: x.wad: P: unknown option or extra operand '--gif' (see tovrak --help)\n"},
        {{"x.wad", "R", "PATCH1", "x.wad", "--mid"},
         2,
         "tovrak: x.wad: R takes --png or --wav (see tovrak --help)\n"},
    };
    for (const Refusal& r : refusals) {
        const fixtures::RunResult got = run(r.args);
        EXPECT_EQ(got.exit_code, r.code) << r.args[2];
        EXPECT_EQ(got.err, r.err);
    }
}

TEST_F(ConvertCommands, RTakesAPngOrWavBackAsTheEntrysKindAndSaysWhatMoved) {
    // Taken before R rewrites x.wad, to compare with what P gives afterwards.
    const Bytes png = print({"x.wad", "P", "PATCH1", "--png"});
    dir.write("patch.png", png);
    fixtures::RunResult r = run({"x.wad", "R", "PATCH1", "patch.png", "--png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(print({"x.wad", "P", "PATCH1", "--png"}), png) << "the same picture, the same PNG";

    // An RGB picture off the palette: every pixel takes the nearest colour, and R says how many.
    content::RgbPicture rgb{64, 64, std::vector<std::uint8_t>(64 * 64 * 3, 1)};
    content::PngWriter writer;
    Bytes rgb_png;
    ASSERT_TRUE(writer.write(rgb, rgb_png));
    dir.write("flat.png", rgb_png);
    r = run({"x.wad", "R", "FLAT1", "flat.png", "--png"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              "tovrak: x.wad: flat.png: 4096 pixels are not in the palette: each took its nearest colour\n");
    // Without --png, P gives the stored bytes, here one index for each pixel.
    EXPECT_EQ(print({"x.wad", "P", "FLAT1"}), Bytes(4096, 0)) << "(1,1,1) is nearest Freedoom's black";

    content::Sound stereo;
    stereo.rate = 22050;
    stereo.channels = 2;
    // Two frames of left and right: (10, 20) and (30, 40).
    stereo.u8 = {10, 20, 30, 40};
    Bytes wav;
    content::write_wav(stereo, wav);
    dir.write("s.wav", wav);
    r = run({"x.wad", "R", "DSONE", "s.wav", "--wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "tovrak: x.wad: s.wav: its channels were mixed into one\n");
    const Bytes lump = print({"x.wad", "P", "DSONE"});
    // 0x5622 is 22050, so the WAV's rate is kept; then the count, 2, and the means of the two
    // frames, 15 and 35.
    EXPECT_EQ(lump, (Bytes{3, 0, 0x22, 0x56, 2, 0, 0, 0, 15, 35}));

    r = run({"x.wad", "R", "PATCH1", "s.wav", "--png"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tovrak: x.wad: s.wav: it is not a PNG\n");
}

TEST_F(ConvertCommands, APictureTakesTheArchivesPaletteElseTheOneNamedElseTheBuiltIn) {
    Bytes lmp;
    content::Picture q = patch();
    // A Quake picture has no place for a mask, so the one patch() made is dropped.
    q.opaque.clear();
    content::encode_quake_picture(q, lmp);
    Bytes own(768, 0), named(768, 0);
    for (std::size_t k = 0; k < 768; ++k) {
        // The two palettes differ from the first byte, 0 against 255, so a comparison shows which
        // one was used.
        own[k] = static_cast<std::uint8_t>(k % 251);
        named[k] = static_cast<std::uint8_t>(255 - k % 256);
    }
    dir.write("own.pak", fixtures::build_quake_pak({{"gfx/palette.lmp", own}, {"gfx/pic.lmp", lmp}}));
    dir.write("bare.pak", fixtures::build_quake_pak({{"gfx/pic.lmp", lmp}}));
    dir.write("named.lmp", named);
    dir.write("holder.pak", fixtures::build_quake_pak({{"gfx/palette.lmp", named}}));
    content::PngImage image;
    std::string why;
    // Reads the palette stored in the PNG that P wrote. The check is an EXPECT because an ASSERT
    // cannot stand in a lambda that returns a value.
    const auto palette_of = [&](const std::vector<std::string>& args) {
        EXPECT_TRUE(content::read_png(print(args), image, why)) << why;
        return Bytes(image.palette.begin(), image.palette.end());
    };
    // The archive's own palette wins even when --palette names another.
    EXPECT_EQ(palette_of({"own.pak", "P", "gfx/pic.lmp", "--png", "--palette", "named.lmp"}), own);
    EXPECT_EQ(palette_of({"bare.pak", "P", "gfx/pic.lmp", "--png", "--palette", "named.lmp"}), named);
    // The option takes an archive too, and finds the palette inside it.
    EXPECT_EQ(palette_of({"bare.pak", "P", "gfx/pic.lmp", "--png", "--palette", "holder.pak"}), named);
    const auto& builtin = content::builtin_palette().rgb;
    EXPECT_EQ(palette_of({"bare.pak", "P", "gfx/pic.lmp", "--png"}), Bytes(builtin.begin(), builtin.end()));
    // SetUp's x.wad is an archive without a palette. A named file that gives none is an error,
    // with no falling back to the built-in one.
    const fixtures::RunResult r = run({"bare.pak", "P", "gfx/pic.lmp", "--png", "--palette", "x.wad"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        r.err,
        "tovrak: bare.pak: x.wad is neither a palette (768 bytes a palette) nor an archive holding one\n");
}

} // namespace
