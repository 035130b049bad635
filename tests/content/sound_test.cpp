// Sounds: the Doom sound to WAV and back, a WAV the Doom sound cannot hold as it is (told what was done),
// and Creative VOC files of each block type to WAV.
#include <gtest/gtest.h>

#include "content/convert.h"
#include "content/palette.h"
#include "content/sound.h"

namespace {

using namespace content;

std::vector<std::uint8_t> doom_sound(std::uint32_t rate, std::size_t count) {
    std::vector<std::uint8_t> lump;
    put_le16(lump, 3);
    put_le16(lump, rate);
    put_le32(lump, static_cast<std::uint32_t>(count));
    for (std::size_t k = 0; k < count; ++k) lump.push_back(static_cast<std::uint8_t>(k * 5));
    return lump;
}

TEST(DoomSound, GoesToWavAndBackByteForByte) {
    const std::vector<std::uint8_t> lump = doom_sound(22050, 1001);
    Converter converter;
    std::vector<std::uint8_t> wav, back;
    const EntryContext entry{Family::DoomWad, "DSPISTOL", {}, -1};
    ASSERT_EQ(converter.convert(entry, lump, builtin_palette(), wav), Kind::DoomSound);
    Encoded report;
    std::string why;
    ASSERT_TRUE(converter.encode(Kind::DoomSound, wav, builtin_palette(), back, report, why)) << why;
    EXPECT_TRUE(back == lump);
    EXPECT_FALSE(report.sound.mixed || report.sound.narrowed || report.sound.resampled);
}

TEST(DoomSound, HeadersThatDoNotFitTheLumpAreData) {
    Sound s;
    std::vector<std::uint8_t> lump = doom_sound(11025, 100);
    lump[4] = 200; // more samples than the lump holds
    EXPECT_FALSE(decode_doom_sound(lump, s));
    lump = doom_sound(0, 100); // no rate
    EXPECT_FALSE(decode_doom_sound(lump, s));
    lump = doom_sound(11025, 100);
    lump.resize(lump.size() + 100); // far more bytes than its samples
    EXPECT_FALSE(decode_doom_sound(lump, s));
}

TEST(DoomSound, AWavItCannotHoldAsItIsIsMixedNarrowedAndResampledAndSaysSo) {
    Sound in;
    in.rate = 96000;
    in.channels = 2;
    in.bits = 16;
    for (int k = 0; k < 400; ++k)
        in.s16.push_back(static_cast<std::int16_t>(k % 2 == 0 ? 0x4000 : -0x4000 + 256));
    std::vector<std::uint8_t> wav, lump;
    write_wav(in, wav);
    Converter converter;
    Encoded report;
    std::string why;
    ASSERT_TRUE(converter.encode(Kind::DoomSound, wav, builtin_palette(), lump, report, why)) << why;
    EXPECT_TRUE(report.sound.mixed && report.sound.narrowed && report.sound.resampled);
    Sound out;
    ASSERT_TRUE(decode_doom_sound(lump, out));
    EXPECT_EQ(out.rate, 48000u);
    EXPECT_EQ(out.u8.size(), 100u); // 200 frames, halved
    EXPECT_EQ(out.u8[0], 128);      // left and right mixed: (0x40 - 0x3F) / 2 about the middle
}

TEST(Wav, AnOddLastChunkWithoutItsPadByteEndsTheWalkInsideTheFile) {
    std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F', 0,   0, 0, 0, 'W', 'A', 'V',
                                   'E', 'j', 'u', 'n', 'k', 1, 0, 0, 0,   7};
    Sound s;
    std::string why;
    EXPECT_FALSE(read_wav(f, s, why));
    EXPECT_EQ(why, "it holds no sound data");
}

// A VOC file of the given blocks (type, body).
std::vector<std::uint8_t> voc(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& blocks) {
    std::vector<std::uint8_t> f;
    for (const char c : std::string_view("Creative Voice File\x1A"))
        f.push_back(static_cast<std::uint8_t>(c));
    put_le16(f, 26);
    put_le16(f, 0x010A);
    put_le16(f, 0x1129);
    for (const auto& [type, body] : blocks) {
        f.push_back(static_cast<std::uint8_t>(type));
        f.push_back(static_cast<std::uint8_t>(body.size()));
        f.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        f.push_back(0);
        f.insert(f.end(), body.begin(), body.end());
    }
    f.push_back(0);
    return f;
}

TEST(Voc, BlocksOfSoundSilenceExtendedAndNewFormatBecomeOneWav) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t rate;
        unsigned channels, bits;
        std::size_t samples;
    };
    const Case cases[] = {
        {"sound data, continued, silence", voc({{1, {156, 0, 1, 2, 3}}, {2, {4, 5}}, {3, {9, 0, 156}}}),
         10000, 1, 8, 15},
        {"extended header before sound data", voc({{8, {0x00, 0xD4, 0, 1}}, {1, {0, 0, 10, 20, 30, 40}}}),
         11363, 2, 8, 4},
        {"new format, 16-bit", voc({{9, {0x22, 0x56, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0, 1, 0, 2, 0}}}), 22050, 1,
         16, 2},
    };
    Sound s;
    for (const Case& c : cases) {
        ASSERT_TRUE(decode_voc(c.file, s)) << c.what;
        EXPECT_EQ(s.rate, c.rate) << c.what;
        EXPECT_EQ(s.channels, c.channels) << c.what;
        EXPECT_EQ(s.bits, c.bits) << c.what;
        EXPECT_EQ(c.bits == 8 ? s.u8.size() : s.s16.size(), c.samples) << c.what;
    }
    EXPECT_FALSE(decode_voc(voc({{1, {156, 4, 1, 2}}}), s)) << "a packed codec";
    EXPECT_FALSE(decode_voc(voc({{1, {156, 0, 1}}, {9, {0x22, 0x56, 0, 0, 16, 1, 4, 0, 0, 0, 0, 0}}}), s))
        << "a change of format midway";
    std::vector<std::uint8_t> cut = voc({{1, {156, 0, 1, 2, 3}}});
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(decode_voc(cut, s)) << "a block past the end";
}

} // namespace
