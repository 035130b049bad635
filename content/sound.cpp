/*
 * Moves sounds between Doom lumps, WAV files and the Sound struct, which holds its samples in u8
 * or s16 as `bits` says, channels interleaved. Reading checks the headers and fills the struct.
 * Writing a WAV keeps rate, channels and width, while writing a Doom lump reduces the sound to
 * 8-bit mono at a rate that fits 16 bits and records in Fitted what was changed.
 */
#include "content/sound.h"

#include <algorithm>
#include <cstring>

namespace content {
namespace {

constexpr std::size_t kDoomHeader = 8;
// The most bytes a Doom lump may hold after its samples; with more left over it is not taken for a
// sound.
constexpr std::size_t kMostPadding = 32;

// One 8-bit unsigned sample from frame f of `s`, its channels averaged.
std::uint8_t mono_u8(const Sound& s, std::size_t f) {
    std::int64_t sum = 0;
    for (unsigned c = 0; c < s.channels; ++c) {
        const std::size_t k = f * s.channels + c;
        sum +=
            s.bits == 8 ? static_cast<std::int64_t>(s.u8[k]) - 128 : static_cast<std::int64_t>(s.s16[k]) >> 8;
    }
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum / s.channels, -128, 127) + 128);
}

} // namespace

bool decode_doom_sound(Bytes lump, Sound& out) {
    if (lump.size() < kDoomHeader || le16(lump.data()) != 3) return false;
    const std::uint32_t rate = le16(lump.data() + 2);
    const std::uint32_t count = le32(lump.data() + 4);
    // The count is checked against the bytes present first, so the subtraction on the next line
    // cannot wrap below zero.
    if (rate < 1000 || count == 0 || count > lump.size() - kDoomHeader) return false;
    if (lump.size() - kDoomHeader - count > kMostPadding) return false;
    out.rate = rate;
    out.channels = 1;
    out.bits = 8;
    out.u8.assign(lump.begin() + kDoomHeader, lump.begin() + kDoomHeader + count);
    out.s16.clear();
    return true;
}

void encode_doom_sound(const Sound& sound, std::vector<std::uint8_t>& out, Fitted& fitted) {
    fitted = Fitted{};
    fitted.from_rate = sound.rate;
    fitted.mixed = sound.channels > 1;
    fitted.narrowed = sound.bits == 16;
    const std::size_t frames =
        (sound.bits == 8 ? sound.u8.size() : sound.s16.size()) / std::max(1u, sound.channels);
    std::uint32_t rate = sound.rate, step = 1;
    // The header has 16 bits for the rate, so it is halved until it fits: 96000 becomes 48000 with
    // step 2, 192000 becomes 48000 with step 4.
    while (rate > 0xFFFF) {
        rate /= 2;
        step *= 2;
    }
    fitted.resampled = step > 1;
    out.clear();
    put_le16(out, 3);
    put_le16(out, rate);
    // Rounded down, to agree with the loop below, which drops an incomplete last group: 5 frames
    // at step 2 make 2 samples.
    put_le32(out, static_cast<std::uint32_t>(frames / step));
    // Sound that already fits is copied byte for byte.
    if (sound.bits == 8 && sound.channels == 1 && step == 1) {
        out.insert(out.end(), sound.u8.begin(), sound.u8.begin() + static_cast<std::ptrdiff_t>(frames));
        return;
    }
    for (std::size_t f = 0; f + step <= frames; f += step) {
        // Halving the rate averages each pair, which keeps the tone and drops what the new rate cannot hold.
        std::uint32_t sum = 0;
        for (std::uint32_t k = 0; k < step; ++k) sum += mono_u8(sound, f + k);
        out.push_back(static_cast<std::uint8_t>(sum / step));
    }
}

void write_wav(const Sound& sound, std::vector<std::uint8_t>& out) {
    const std::size_t bytes = sound.bits == 8 ? sound.u8.size() : sound.s16.size() * 2;
    // Bytes per frame over all channels: 16-bit stereo gives 4, and at 44100 Hz a byte rate of
    // 176400.
    const unsigned block = sound.channels * sound.bits / 8;
    out.clear();
    out.reserve(44 + bytes + 1);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes, so the 44 bytes of headers count as 36. It
    // includes the pad byte, which the data chunk's size does not: 5 bytes of samples give 42
    // here, 5 there, and a file of 50 bytes.
    put_le32(out, static_cast<std::uint32_t>(36 + bytes + (bytes & 1)));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le32(out, 16);
    put_le16(out, 1);
    put_le16(out, sound.channels);
    put_le32(out, sound.rate);
    put_le32(out, sound.rate * block);
    put_le16(out, block);
    put_le16(out, sound.bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le32(out, static_cast<std::uint32_t>(bytes));
    if (sound.bits == 8) {
        out.insert(out.end(), sound.u8.begin(), sound.u8.end());
    } else {
        for (const std::int16_t v : sound.s16) put_le16(out, static_cast<std::uint16_t>(v));
    }
    if ((bytes & 1) != 0) out.push_back(0);
}

namespace {

// A data chunk's samples at `bits` (8, 16, 24 or 32: the last two cut to their top 16 bits).
void take_samples(const std::uint8_t* body, std::size_t bytes, unsigned bits, Sound& out) {
    if (bits == 8) {
        out.bits = 8;
        out.u8.assign(body, body + bytes);
        return;
    }
    out.bits = 16;
    const unsigned width = bits / 8;
    out.s16.resize(bytes / width);
    for (std::size_t k = 0; k < out.s16.size(); ++k)
        out.s16[k] = static_cast<std::int16_t>(le16(body + k * width + width - 2));
}

} // namespace

// Walks the chunks until the data chunk, skipping those it does not know. The format chunk has to
// come before the data, because it says how to read it.
bool read_wav(Bytes file, Sound& out, std::string& why) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return why = "it is not a WAV file", false;
    unsigned format = 0, bits = 0;
    std::size_t at = 12;
    out = Sound{};
    // Testing `at` against the size first matters because skipping a pad byte that is not there
    // puts `at` one past the end, where the subtraction would wrap.
    while (at <= file.size() && file.size() - at >= 8) { // a last odd chunk's pad byte may be missing
        const std::uint32_t size = le32(file.data() + at + 4);
        const std::uint8_t* body = file.data() + at + 8;
        const std::size_t room = file.size() - at - 8;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            if (size < 16 || size > room) return why = "its format chunk is damaged", false;
            format = le16(body);
            out.channels = le16(body + 2);
            out.rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26) format = le16(body + 24); // the extensible form's sub-format
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            // `format` is still 0 when no format chunk has been met, so that case ends here too.
            if (format != 1) return why = "it is not PCM (or its format chunk is missing)", false;
            const bool bits_ok = bits == 8 || bits == 16 || bits == 24 || bits == 32;
            if (out.channels == 0 || out.channels > 8 || out.rate == 0 || !bits_ok)
                return why = "its format chunk is damaged", false;
            // A data chunk that claims more than the file holds is cut to what is there, so a
            // truncated recording still loads.
            take_samples(body, std::min<std::size_t>(size, room), bits, out);
            return true;
        }
        // Nothing can follow a skipped chunk that runs past the end of the file, so the search
        // stops.
        if (size > room) break;
        // Chunks start on even offsets: one of 5 bytes advances by 14, its 8-byte header and pad
        // byte included.
        at += 8 + size + (size & 1);
    }
    return why = "it holds no sound data", false;
}

} // namespace content
