// An entry's bytes to what they hold (decode), that to a PNG, WAV or MIDI file (convert), and such a file
// back to an entry of a given kind (encode). One Converter serves a run of entries: its buffers and zlib's
// state are kept from one to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
    bool mips = false; // a texture: its smaller levels made anew from the picture
};

// What is known of the entry a file is encoded into, beyond its kind.
struct Like {
    std::string_view name; // its name: a texture records it
    Bytes stored;          // its bytes as they were stored, where they are at hand; empty otherwise
};

class Converter {
public:
    // The kind of `entry` and what it holds; Kind::Data when it decodes as none of its candidates.
    Kind decode(const EntryContext& entry, Bytes bytes, Decoded& out);

    // The file `entry` converts to (PNG with `palette` unless the entry carries its own, WAV, MIDI); a kind
    // already of that form (a stored PNG, WAV, MIDI) is its bytes. Kind::Data leaves `out` empty.
    Kind convert(const EntryContext& entry, Bytes bytes, const Palette& palette,
                 std::vector<std::uint8_t>& out);

    // `file` (a PNG or WAV) as an entry of `kind`: a Doom picture, flat, screen, colour map, palette sheet,
    // Quake or Half-Life picture, texture or Doom sound; a stored PNG or WAV takes the file as it is. False,
    // with `why`, when the file is not of the form or the kind cannot be encoded.
    // `own`: the file is unchanged since it was written (its CRC-32 is the one recorded): an indexed PNG
    // keeps its indices in its own palette, whatever `palette` holds (they are the entry's), and its
    // chunks' own sums are not checked again. A kind that carries its palette (a
    // Half-Life texture or picture) takes an indexed PNG's own; other PNGs go to the stored entry's palette
    // where `like` has its bytes, else to `palette`.
    // A texture records `like`'s name, or the stored one; a colour map keeps the stored byte after its rows.
    bool encode(Kind kind, Bytes file, const Palette& palette, std::vector<std::uint8_t>& out,
                Encoded& report, std::string& why, bool own = false, const Like& like = {});

    // What the last decode or conversion decoded, encoded again with no file between: the bytes the
    // encoder makes of it. False for a kind that is not made from a file.
    bool encode_again(std::vector<std::uint8_t>& out);

private:
    bool encode_picture(Kind kind, const Palette& palette, std::vector<std::uint8_t>& out, Encoded& report,
                        std::string& why, bool own, const Like& like);
    bool decode_as(Kind kind, const EntryContext& entry, Bytes bytes, Decoded& out);
    Decoded decoded_;
    PngWriter png_;
    PngImage image_;
    Palette own_;
};

} // namespace content
