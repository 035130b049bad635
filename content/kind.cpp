/*
 * Works out which kinds an entry may be, and gives kinds their names and file extensions. A
 * signature in the first bytes settles the matter except for an entry that belongs to a map;
 * otherwise the archive's family picks a rule that goes by namespace, type byte or path. The
 * result is an ordered list of guesses, left for the decoders to confirm. Apart from that,
 * typed_kind judges an entry by its header fields and size alone.
 */
#include "content/kind.h"

#include <algorithm>
#include <cstring>

#include "content/bytes.h"

namespace content {
namespace {

// The magic is measured with strlen, so it cannot contain a zero byte. The size is tested first,
// which keeps memcmp within the entry.
bool starts(Bytes b, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// Changes ASCII letters only, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool ends_with(std::string_view name, std::string_view tail) {
    return name.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return upper(a) == upper(b); });
}

// With equal lengths the tail is the whole name, so this is equality regardless of case.
bool named(std::string_view name, std::string_view want) {
    return name.size() == want.size() && ends_with(name, want);
}

// The kinds a stored file announces by its first bytes, in any archive.
bool by_signature(Bytes b, Candidates& c) {
    Kind k = Kind::Data;
    if (starts(b, "\x89PNG\r\n\x1A\n"))
        k = Kind::Png;
    else if (starts(b, "RIFF") && starts(b, "WAVE", 8))
        k = Kind::Wav;
    else if (starts(b, "MUS\x1A"))
        k = Kind::Mus;
    else if (starts(b, "MThd"))
        k = Kind::Midi;
    else if (starts(b, "Creative Voice File\x1A"))
        k = Kind::Voc;
    if (k == Kind::Data) return false;
    c.kinds[c.count++] = k;
    return true;
}

void doom_wad(const EntryContext& e, Candidates& c) {
    // With no candidates added, markers and the entries of a map come out of decode as Data.
    if (e.place.marker || e.place.map != kNoMap) return;
    if (named(e.name, "PLAYPAL")) c.kinds[c.count++] = Kind::Palettes;
    if (named(e.name, "COLORMAP") || e.place.space == Namespace::Colormaps)
        c.kinds[c.count++] = Kind::Colormap;
    // An entry matched by its name or by the colour map namespace is not tried as anything else.
    if (c.count != 0) return;
    if (e.place.space == Namespace::Flats) {
        c.kinds[c.count++] = Kind::Flat;
        return;
    }
    // The order decides, since the first kind that decodes is taken: a sound is tried before a
    // picture, and a bare screen last.
    c.kinds[c.count++] = Kind::DoomSound;
    c.kinds[c.count++] = Kind::DoomPicture;
    if (e.place.space == Namespace::Global) c.kinds[c.count++] = Kind::RawScreen;
}

// WAD2 and WAD3 name a kind by a type byte: '@' palette, 'B' picture, 'D' Quake texture, 'C' Half-Life
// texture. Quake's console font is stored as a texture but holds bare rows.
void typed_wad(const EntryContext& e, Candidates& c) {
    // Added ahead of the type byte's kind, so the bare rows are tried before the texture layout.
    if (named(e.name, "CONCHARS")) c.kinds[c.count++] = Kind::Conchars;
    switch (e.wad_type) {
    case '@': c.kinds[c.count++] = Kind::Palettes; break;
    case 'B': c.kinds[c.count++] = e.family == Family::Wad3 ? Kind::Picture3 : Kind::QuakePicture; break;
    case 'D': c.kinds[c.count++] = e.family == Family::Wad3 ? Kind::Miptex3 : Kind::Miptex2; break;
    // Outside WAD3 this adds Data, which decode_as refuses, so the entry stays data.
    case 'C': c.kinds[c.count++] = e.family == Family::Wad3 ? Kind::Miptex3 : Kind::Data; break;
    default: break;
    }
}

void by_path(const EntryContext& e, Candidates& c) {
    if (!ends_with(e.name, ".lmp")) return;
    // Only the end of the path is compared, so the directory does not matter.
    if (ends_with(e.name, "palette.lmp"))
        c.kinds[c.count++] = Kind::Palettes;
    else if (ends_with(e.name, "colormap.lmp"))
        c.kinds[c.count++] = Kind::Colormap;
    else
        c.kinds[c.count++] = Kind::QuakePicture;
}

} // namespace

Candidates candidates(const EntryContext& entry, Bytes bytes) {
    // The list has four places and the functions that fill it do not check for room; the longest
    // they make, for a global entry of a Doom WAD, is three.
    Candidates c;
    if (by_signature(bytes, c) && entry.place.map == kNoMap) return c;
    // by_signature may already have added a kind for an entry of a map, and this takes it back.
    c.count = 0;
    switch (entry.family) {
    case Family::DoomWad: doom_wad(entry, c); break;
    case Family::Wad2:
    case Family::Wad3: typed_wad(entry, c); break;
    case Family::Paths: by_path(entry, c); break;
    }
    return c;
}

Kind typed_kind(Bytes head, std::uint64_t size, Family family) {
    constexpr std::uint32_t kMostSide = 4096;
    constexpr std::uint64_t kPaletteBytes = 768;
    const auto side = [](std::uint32_t v) { return v != 0 && v <= kMostSide; };
    if (head.size() >= kTypedHead) {
        const std::uint32_t w = le32(head.data() + 16);
        const std::uint32_t h = le32(head.data() + 20);
        // Each level a quarter of the one before, so both sides must halve three times.
        if (side(w) && side(h) && w % 8 == 0 && h % 8 == 0) {
            // For 64 x 64 the levels must start at 40, 4136, 5160 and 5416, and the entry must
            // hold at least 5480 bytes; more is allowed, as a palette may follow.
            const std::uint64_t area = std::uint64_t{w} * h;
            const std::uint64_t at[4] = {kTypedHead, kTypedHead + area, kTypedHead + area + area / 4,
                                         kTypedHead + area + area / 4 + area / 16};
            bool levels = size >= at[3] + area / 64;
            for (std::size_t k = 0; k < 4; ++k) levels = levels && le32(head.data() + 24 + 4 * k) == at[k];
            if (levels) return family == Family::Wad3 ? Kind::Miptex3 : Kind::Miptex2;
        }
    }
    if (head.size() >= 8) {
        const std::uint32_t w = le32(head.data());
        const std::uint32_t h = le32(head.data() + 4);
        // The size must match exactly: 24 x 24 needs 584 bytes. The product is made in 64 bits.
        if (side(w) && side(h) && 8 + std::uint64_t{w} * h == size) return Kind::QuakePicture;
    }
    return size == kPaletteBytes ? Kind::Palettes : Kind::Data;
}

Converted converted_to(Kind kind) {
    switch (kind) {
    case Kind::Data: return Converted::Raw;
    case Kind::DoomSound:
    case Kind::Voc:
    case Kind::Wav: return Converted::Wav;
    case Kind::Mus:
    case Kind::Midi: return Converted::Mid;
    default: return Converted::Png;
    }
}

std::string_view kind_name(Kind kind) {
    // Indexed by the value of Kind, so the names must stay in the order of the enum, and a new
    // kind needs its name at the same place.
    static constexpr std::string_view kNames[] = {
        "data",        "doom picture",     "flat",         "screen",        "palette",
        "colour map",  "quake picture",    "console font", "quake texture", "half-life texture",
        "doom sound",  "voc sound",        "wav sound",    "mus music",     "midi music",
        "png picture", "half-life picture"};
    return kNames[static_cast<std::size_t>(kind)];
}

std::string_view extension_of(Converted c) {
    // Follows the order of Converted in the same way.
    static constexpr std::string_view kExtensions[] = {"", ".png", ".wav", ".mid"};
    return kExtensions[static_cast<std::size_t>(c)];
}

} // namespace content
