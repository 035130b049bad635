// Sounds: the Doom sound lump (format 3: le16 3, le16 rate, le32 count, then 8-bit unsigned samples),
// Creative VOC files, and WAV out and in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/bytes.h"

namespace content {

// PCM samples, interleaved by channel: 8-bit unsigned or 16-bit signed (host order).
struct Sound {
    std::uint32_t rate = 0;
    unsigned channels = 1;
    unsigned bits = 8;
    std::vector<std::uint8_t> u8;  // when bits == 8
    std::vector<std::int16_t> s16; // when bits == 16
};

// A Doom sound whose count of samples fits the lump (a few bytes of padding after it are allowed) at a
// rate of at least 1000 Hz.
bool decode_doom_sound(Bytes lump, Sound& out);

// What became of a sound made fit for a Doom sound: said to the user.
struct Fitted {
    bool mixed = false;     // its channels were mixed down to one
    bool narrowed = false;  // 16-bit samples cut to 8
    bool resampled = false; // its rate was over 65535 Hz, halved until it fit
    std::uint32_t from_rate = 0;
};

// The Doom sound of `sound`, 8-bit mono at its own rate where it can be.
void encode_doom_sound(const Sound& sound, std::vector<std::uint8_t>& out, Fitted& fitted);

// Creative VOC: sound-data blocks (1, and 2 continuing one), the extended (8) and new-format (9) headers,
// silence (3); markers, text and repeats are passed over. A file whose blocks change format midway, or use a
// packed codec, is not decoded.
bool decode_voc(Bytes file, Sound& out);

// A RIFF WAVE of PCM samples.
void write_wav(const Sound& sound, std::vector<std::uint8_t>& out);
// A WAV file of 8- or 16-bit PCM (24 and 32 bits are cut to 16); `why` says what it is not.
bool read_wav(Bytes file, Sound& out, std::string& why);

} // namespace content
