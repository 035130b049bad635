// An entry's bytes to what they hold (decode), that to a PNG, WAV or MIDI file (convert), and such a file
// back to an entry of a given kind (encode). One Converter serves a run of entries: its buffers and zlib's
// state are kept from one to the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/kind.h"
#include "content/picture.h"
#include "content/png.h"
#include "content/sound.h"

namespace content {

// What an entry decoded to; which member holds it follows from `kind`.
struct Decoded {
    Kind kind = Kind::Data;
    Picture picture;                // the picture kinds but Palettes
    RgbPicture sheet;               // Palettes
    Sound sound;                    // DoomSound, Voc
    std::vector<std::uint8_t> midi; // Mus
};

// What encoding changed, for the user to be told.
struct Encoded {
    Quantised colours; // a picture: pixels moved to the palette
    Fitted sound;      // a sound: mixed, narrowed, resampled
};

class Converter {
public:
    // The kind of `entry` and what it holds; Kind::Data when it decodes as none of its candidates.
    Kind decode(const EntryContext& entry, Bytes bytes, Decoded& out);

    // The file `entry` converts to (PNG with `palette` unless the entry carries its own, WAV, MIDI); a kind
    // already of that form (a stored PNG, WAV, MIDI) is its bytes. Kind::Data leaves `out` empty.
    Kind convert(const EntryContext& entry, Bytes bytes, const Palette& palette,
                 std::vector<std::uint8_t>& out);

    // `file` (a PNG or WAV) as an entry of `kind`: a Doom picture, flat, screen, Quake picture or Doom sound;
    // a stored PNG or WAV takes the file as it is. False, with `why`, when the file is not of the form or
    // the kind cannot be encoded.
    bool encode(Kind kind, Bytes file, const Palette& palette, std::vector<std::uint8_t>& out,
                Encoded& report, std::string& why);

private:
    bool decode_as(Kind kind, const EntryContext& entry, Bytes bytes, Decoded& out);
    Decoded decoded_;
    PngWriter png_;
    PngImage image_;
};

} // namespace content
