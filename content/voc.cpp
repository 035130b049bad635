// Creative VOC: a 26-byte header (the text "Creative Voice File", 0x1A, the header's size, version and its
// check), then blocks of a type byte and a 24-bit size, ended by a type 0.
#include <cstring>

#include "content/sound.h"

namespace content {
namespace {

constexpr char kMagic[] = "Creative Voice File\x1A";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::size_t kMostSilence = 16u << 20; // samples of silence in all, which a few bytes can ask for

struct Form {
    std::uint32_t rate = 0;
    unsigned channels = 0, bits = 0;
    bool operator==(const Form&) const = default;
};

struct VocState {
    Sound& out;
    bool have_form = false;
    Form form;
    Form pending; // from an extended block (8), for the sound-data block after it
    bool pending_set = false;
    std::size_t silence = 0;

    // Takes a block's form: the first sets the sound's; a later one must match it.
    bool use(const Form& f) {
        if (f.rate == 0 || f.channels == 0) return false;
        if (have_form) return f == form;
        form = f;
        have_form = true;
        out.rate = f.rate;
        out.channels = f.channels;
        out.bits = f.bits;
        return true;
    }
    void append(const std::uint8_t* data, std::size_t size) {
        if (form.bits == 8) {
            out.u8.insert(out.u8.end(), data, data + size);
            return;
        }
        for (std::size_t k = 0; k + 1 < size; k += 2)
            out.s16.push_back(static_cast<std::int16_t>(le16(data + k)));
    }
    bool block(unsigned type, const std::uint8_t* b, std::uint32_t size);
    bool sound_data(const std::uint8_t* b, std::uint32_t size);
    bool silence_block(const std::uint8_t* b, std::uint32_t size);
    bool new_format(const std::uint8_t* b, std::uint32_t size);
};

// Sound data: a rate divisor, a codec (0: 8-bit unsigned), the samples; an extended block before it sets
// the rate and channels instead.
bool VocState::sound_data(const std::uint8_t* b, std::uint32_t size) {
    if (size < 2 || b[1] != 0) return false;
    Form f{1000000u / (256u - b[0]), 1, 8};
    if (pending_set) f = pending;
    pending_set = false;
    if (!use(f)) return false;
    append(b + 2, size - 2);
    return true;
}

// Silence: le16 frames - 1, a rate divisor.
bool VocState::silence_block(const std::uint8_t* b, std::uint32_t size) {
    if (size < 3 || !use(have_form ? form : Form{1000000u / (256u - b[2]), 1, 8})) return false;
    const std::size_t frames = (le16(b) + 1u) * static_cast<std::size_t>(form.channels);
    silence += frames;
    if (silence > kMostSilence) return false;
    if (form.bits == 8)
        out.u8.insert(out.u8.end(), frames, 128);
    else
        out.s16.insert(out.s16.end(), frames, 0);
    return true;
}

// New format: le32 rate, bits, channels, le16 codec (0 8-bit unsigned, 4 16-bit signed), 4 reserved bytes.
bool VocState::new_format(const std::uint8_t* b, std::uint32_t size) {
    if (size < 12) return false;
    const unsigned bits = b[4], codec = le16(b + 6);
    if (!((bits == 8 && codec == 0) || (bits == 16 && codec == 4)) || b[5] == 0 || b[5] > 8) return false;
    if (!use(Form{le32(b), b[5], bits})) return false;
    append(b + 12, size - 12);
    return true;
}

bool VocState::block(unsigned type, const std::uint8_t* b, std::uint32_t size) {
    switch (type) {
    case 1: return sound_data(b, size);
    case 2: // more samples of the block before
        if (!have_form) return false;
        append(b, size);
        return true;
    case 3: return silence_block(b, size);
    case 8: { // extended: le16 time constant, packing (0: none), mode (0 mono, 1 stereo)
        if (size < 4 || b[2] != 0 || b[3] > 1) return false;
        const unsigned channels = b[3] + 1u;
        pending = Form{256000000u / channels / (65536u - le16(b)), channels, 8};
        pending_set = true;
        return true;
    }
    case 9: return new_format(b, size);
    default: // markers, text, repeats: nothing to hear
        return true;
    }
}

} // namespace

bool decode_voc(Bytes file, Sound& out) {
    if (file.size() < 26 || std::memcmp(file.data(), kMagic, kMagicSize) != 0) return false;
    const std::size_t first = le16(file.data() + 20);
    if (first < 26 || first > file.size()) return false;
    out = Sound{};
    VocState state{out, false, {}, {}, false, 0};
    std::size_t at = first;
    while (at < file.size() && file[at] != 0) {
        if (file.size() - at < 4) return false;
        const std::uint32_t size =
            file[at + 1] | (file[at + 2] << 8) | (static_cast<std::uint32_t>(file[at + 3]) << 16);
        if (size > file.size() - at - 4) return false;
        if (!state.block(file[at], file.data() + at + 4, size)) return false;
        at += 4 + size;
    }
    return state.have_form;
}

} // namespace content
