// What an entry holds, decided from its archive's format, its namespace and its bytes, never from its name
// alone: an entry is of a kind only when it decodes soundly as that kind, and is data otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "content/bytes.h"
#include "content/namespaces.h"

namespace content {

enum class Kind : std::uint8_t {
    Data,         // passes through as stored
    DoomPicture,  // patch, sprite, graphic
    Flat,         // 64 x 64 (and the larger forms between flat markers)
    RawScreen,    // 320 x 200
    Palettes,     // PLAYPAL, palette.lmp, a WAD2 palette: a swatch sheet
    Colormap,     // COLORMAP, colormap.lmp: a strip
    QuakePicture, // .lmp and WAD2/WAD3 pictures
    Conchars,     // Quake's console font
    Miptex2,      // a Quake texture
    Miptex3,      // a Half-Life texture, its palette after its levels
    DoomSound,    // format 3
    Voc,          // Creative VOC
    Wav,          // a WAV stored as such: already a sound
    Mus,          // DMX music
    Midi,         // a MIDI stored as such
    Png,          // a PNG stored as such: already a picture
    Picture3,     // a Half-Life picture: a Quake picture with its palette after its rows
};

// The archives' families, as far as their content is concerned.
enum class Family : std::uint8_t {
    DoomWad, // IWAD, PWAD: namespaces by markers
    Wad2,    // a type byte per entry
    Wad3,
    Paths, // archives of paths and extensions (PAK, GRP, ...)
};

struct EntryContext {
    Family family = Family::Paths;
    std::string_view name;
    Placement place;   // in a Doom WAD, from scan_namespaces; default elsewhere
    int wad_type = -1; // WAD2 and WAD3: the entry's type byte, -1 when unknown
};

// The kind a WAD2 or WAD3 entry's bytes show by their layout alone, for an entry whose type byte is not
// known: a mip texture (its four levels right after its header), a Quake picture (its size its width
// times its height and the header), a palette (768 bytes); Kind::Data otherwise. `head` holds the first
// kTypedHead bytes (fewer for a shorter entry) and `size` is the entry's whole size.
inline constexpr std::size_t kTypedHead = 40;
Kind typed_kind(Bytes head, std::uint64_t size, Family family);

// What a kind is converted to.
enum class Converted : std::uint8_t { Raw, Png, Wav, Mid };
Converted converted_to(Kind kind);
std::string_view kind_name(Kind kind);      // "doom picture", "flat", ...
std::string_view extension_of(Converted c); // ".png", ".wav", ".mid", ""

// The kinds that `entry` may be, in the order they are tried; the first that decodes is its kind. A
// list of kinds rather than one lets the converter decode once: the kind is known when a decoder succeeds.
struct Candidates {
    Kind kinds[4] = {};
    int count = 0;
};
Candidates candidates(const EntryContext& entry, Bytes bytes);

} // namespace content
