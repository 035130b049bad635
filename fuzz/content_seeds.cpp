/*
 * Builds small starting inputs for fuzz targets in memory and returns them keyed by target name.
 * Each helper makes the inputs of one target, some through the content library's own encoders and
 * writers, others byte by byte from header fields. Picture inputs also get a leading choice byte.
 * Nothing is kept between calls and no input is random, so the bytes change only when this code or
 * the encoders do.
 */
#include "fuzz/content_seeds.h"

#include "content/doom_picture.h"
#include "content/palette.h"
#include "content/png.h"
#include "content/raw_picture.h"
#include "content/sound.h"

using namespace content;
using Seeds = std::vector<std::vector<std::uint8_t>>;

namespace {

// Indexes step by 7 modulo 256; 7 is odd, so 256 pixels in a row use every index once. Without
// clear, opaque stays empty, so callers may index it only after passing true.
Picture pattern(std::uint32_t width, std::uint32_t height, bool clear) {
    Picture p;
    p.width = width;
    p.height = height;
    p.has_offsets = true;
    p.left = 3;
    p.top = -2;
    for (std::uint32_t k = 0; k < width * height; ++k) {
        p.index.push_back(static_cast<std::uint8_t>(k * 7));
        if (clear) p.opaque.push_back(k % 5 != 0 ? 1 : 0);
    }
    return p;
}

// Takes the bytes by value, so one encoded picture can serve under several choices.
std::vector<std::uint8_t> with_choice(std::uint8_t choice, std::vector<std::uint8_t> b) {
    b.insert(b.begin(), choice);
    return b;
}

Seeds picture_seeds() {
    std::vector<std::uint8_t> doom, tall, quake;
    encode_doom_picture(pattern(6, 9, true), doom);
    encode_doom_picture(pattern(2, 300, true), tall);
    encode_quake_picture(pattern(5, 4, false), quake);
    std::vector<std::uint8_t> miptex(40 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 2 + 768, 9);
    miptex[0] = '{';
    // Width, height, then four level offsets, each past the level before: 40 + 16 * 16 = 296, + 8
    // * 8 = 360, + 4 * 4 = 376.
    const std::uint32_t fields[] = {16, 16, 40, 40 + 256, 40 + 320, 40 + 336};
    for (int k = 0; k < 6; ++k) set_le32(miptex.data() + 16 + 4 * k, fields[k]);
    // The last level ends at 376 + 2 * 2 = 380, where the little-endian colour count sits before
    // its 768 palette bytes.
    miptex[40 + 340] = 0;
    miptex[40 + 341] = 1; // 256 colours
    return {with_choice(0x00, doom),
            with_choice(0x00, tall),
            with_choice(0x80, std::vector<std::uint8_t>(4096, 5)),
            with_choice(0x03 | (3 << 2), quake),
            with_choice(0x01 | (2 << 5), quake),
            with_choice(0x02 | (7 << 2) | (2 << 5), miptex),
            with_choice(0x01 | (3 << 5), miptex),
            with_choice(0x00, std::vector<std::uint8_t>(768 * 2, 7)),
            with_choice(0x04, std::vector<std::uint8_t>(256 * 34, 3)),
            with_choice(0x01 | (2 << 2), std::vector<std::uint8_t>(16384, 1))};
}

Seeds png_seeds() {
    PngWriter writer;
    Seeds out;
    std::vector<std::uint8_t> file;
    for (const Picture& p : {pattern(7, 5, true), pattern(64, 64, false), pattern(300, 2, true)}) {
        writer.write(p, builtin_palette(), file);
        out.push_back(file);
    }
    Picture every = pattern(256, 2, true);
    // Row 0 shows all 256 indexes opaque while row 1 keeps clear pixels, such as k = 260, so no
    // index is free to stand for transparency.
    for (std::size_t k = 0; k < 256; ++k) every.opaque[k] = 1;
    writer.write(every, builtin_palette(), file); // RGBA
    out.push_back(file);
    RgbPicture sheet{4, 3, std::vector<std::uint8_t>(36, 200)};
    writer.write(sheet, file);
    out.push_back(file);
    return out;
}

Seeds sound_seeds() {
    std::vector<std::uint8_t> doom;
    put_le16(doom, 3);
    put_le16(doom, 11025);
    put_le32(doom, 40);
    for (int k = 0; k < 40; ++k) doom.push_back(static_cast<std::uint8_t>(k * 6));
    Sound stereo;
    stereo.rate = 88200;
    stereo.channels = 2;
    stereo.bits = 16;
    // Values pass 32767 from k = 33 and wrap negative, so both signs occur.
    for (int k = 0; k < 64; ++k) stereo.s16.push_back(static_cast<std::int16_t>(k * 999));
    std::vector<std::uint8_t> wav;
    write_wav(stereo, wav);
    std::vector<std::uint8_t> voc;
    for (const char c : std::string("Creative Voice File\x1A")) voc.push_back(static_cast<std::uint8_t>(c));
    put_le16(voc, 26);
    put_le16(voc, 0x010A);
    put_le16(voc, 0x1129);
    // The extended block gives 256000000 / 2 / (65536 - 0xD400) = 11363 Hz stereo, overriding the
    // next block's divisor. Two samples follow, two more continue them, then 9 + 1 silent frames
    // add 20 samples.
    const std::vector<std::uint8_t> blocks = {8, 4, 0, 0, 0x00, 0xD4, 0, 1, 1, 4, 0, 0, 0, 0,   1,
                                              2, 2, 2, 0, 0,    3,    4, 3, 3, 0, 0, 9, 0, 156, 0};
    voc.insert(voc.end(), blocks.begin(), blocks.end());
    return {doom, wav, voc};
}

Seeds music_seeds() {
    std::vector<std::uint8_t> mus = {'M', 'U', 'S', 0x1A};
    const std::vector<std::uint8_t> score = {0x40, 0,    30, 0x90, 0x80 | 60, 100,  10, 0x1F, 36,  0x81,
                                             0x48, 0x00, 60, 0x20, 192,       0x30, 11, 0x50, 0x60};
    put_le16(mus, static_cast<std::uint32_t>(score.size()));
    // The score starts at 18: 4 magic bytes and seven 16-bit fields.
    put_le16(mus, 18);
    put_le16(mus, 2);
    put_le16(mus, 0);
    put_le16(mus, 1);
    put_le16(mus, 0);
    put_le16(mus, 30);
    mus.insert(mus.end(), score.begin(), score.end());
    return {mus};
}

Seeds marker_seeds() {
    const std::string text =
        "PLAYPAL\nS_START\nTROOA1\nS_END\nF_START\nF1_START\nFLOOR\nF1_END\nF_END\nMAP01\n"
        "THINGS\nLINEDEFS\nE1M1\nTEXTMAP\nZNODES\nENDMAP\nP_START\nWALL\nP_END";
    return {std::vector<std::uint8_t>(text.begin(), text.end())};
}

} // namespace

std::map<std::string, Seeds> content_seeds() {
    return {{"content_pictures", picture_seeds()},
            {"content_png", png_seeds()},
            {"content_sounds", sound_seeds()},
            {"content_music", music_seeds()},
            {"content_markers", marker_seeds()}};
}
