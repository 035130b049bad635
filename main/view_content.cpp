// What an entry's bytes hold, decided by the content layer from its archive's family, its namespace and its
// bytes: a picture, a sound, a map's marker, text, or data. Only what decodes soundly counts; everything
// else is data, shown in hex. Entries above kMaxDecoded bytes are never decoded.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/veskfs.h"
#include "console/console.h"
#include "content/convert.h"
#include "content/palette.h"
#include "main/view_parts.h"
#include "writer/conversion.h"

namespace view {
namespace {

constexpr std::uint32_t kMaxDecoded = 16u << 20;
// A Doom WAD's directory is read whole for its namespaces up to this many entries.
constexpr std::uint32_t kMaxScanned = 1u << 17;

// The directory as far as the view needs it: every name and size of a Doom WAD (for its namespaces and
// maps), and the archive's palette entry.
struct Directory {
    std::vector<std::string> names;
    std::vector<std::uint32_t> sizes;
    std::vector<content::Placement> places;
    bool has_palette = false;
    CVeskFiles::s_FileRec palette{};
};

// Walks the directory with ReadRec, which overwrites veskf.FileRec at each step, so a caller that
// still needs the entry's own record must have taken what it needs before. The first palette name
// met wins. Without `names`, or with too many entries, the names and places stay empty.
void read_directory(Directory& d, bool names) {
    const std::uint32_t count = veskf.VeskfInfo.files_count;
    if (names && count <= kMaxScanned) {
        d.names.reserve(count);
        d.sizes.reserve(count);
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        veskf.ReadRec(static_cast<long>(k));
        const std::string_view name(veskf.FileRec.name.data());
        if (!d.has_palette && content::is_palette_name(name)) {
            d.has_palette = true;
            d.palette = veskf.FileRec;
            // No names are being gathered, so nothing behind the palette is of use.
            if (!names || count > kMaxScanned) return;
        }
        if (names && count <= kMaxScanned) {
            d.names.emplace_back(name);
            d.sizes.push_back(veskf.FileRec.size);
        }
    }
    if (d.names.empty()) return;
    // The views point into d.names, so they are made after the last name is added; a growing
    // vector would move the strings.
    std::vector<std::string_view> views(d.names.begin(), d.names.end());
    content::scan_namespaces(views, d.places);
}

// The archive's palette, else the built-in one; says which.
void choose_palette(Directory& d, Content& c) {
    content::Palette pal = content::builtin_palette();
    std::snprintf(c.palette_source.data(), c.palette_source.size(), "built-in (Freedoom)");
    if (d.has_palette) {
        // EntryBytes::open goes by FileRec, so the palette's saved record is put back there first.
        veskf.FileRec = d.palette;
        EntryBytes bytes;
        std::array<std::uint8_t, 768> rgb{};
        if (bytes.open(veskf) && bytes.read(0, rgb.data(), rgb.size()) == rgb.size() &&
            content::read_palette(rgb, content::PaletteFrom::Archive, pal)) {
            std::snprintf(c.palette_source.data(), c.palette_source.size(), "%.40s, the archive's",
                          d.palette.name.data());
        }
    }
    for (std::size_t k = 0; k < 256; ++k)
        c.picture.palette[k] = {pal.rgb[3 * k], pal.rgb[3 * k + 1], pal.rgb[3 * k + 2]};
}

void take_picture(content::Picture& pic, Directory& d, Content& c) {
    c.pixels.swap(pic.index);
    c.opaque.swap(pic.opaque);
    // A picture that marks transparency by one index, not by a mask, gets its mask here: with
    // index 255, each pixel of 255 becomes 0 and the others 1.
    if (c.opaque.empty() && pic.transparent_index >= 0) {
        c.opaque.resize(c.pixels.size());
        for (std::size_t k = 0; k < c.pixels.size(); ++k)
            c.opaque[k] = c.pixels[k] != pic.transparent_index ? 1 : 0;
    }
    c.picture.width = static_cast<int>(pic.width);
    c.picture.height = static_cast<int>(pic.height);
    c.has_offsets = pic.has_offsets;
    c.left = pic.left;
    c.top = pic.top;
    if (pic.has_palette) {
        for (std::size_t k = 0; k < 256; ++k)
            c.picture.palette[k] = {pic.palette.rgb[3 * k], pic.palette.rgb[3 * k + 1],
                                    pic.palette.rgb[3 * k + 2]};
        std::snprintf(c.palette_source.data(), c.palette_source.size(), "the entry's own");
    } else {
        choose_palette(d, c);
    }
    // The spans are set last, when both vectors have their final size and storage; a later resize
    // or swap would leave them pointing at the wrong memory.
    c.picture.pixels = c.pixels;
    c.picture.opaque = c.opaque;
}

// A palette lump as a picture of its first palette's 256 colours, 16 by 16.
bool take_palette(std::span<const std::uint8_t> bytes, Content& c) {
    content::Palette pal;
    if (!content::read_palette(bytes, content::PaletteFrom::Entry, pal)) return false;
    c.pixels.resize(256);
    // Pixel k has colour k, so colour 17 stands in the second row, second column.
    for (std::size_t k = 0; k < 256; ++k) {
        c.pixels[k] = static_cast<std::uint8_t>(k);
        c.picture.palette[k] = {pal.rgb[3 * k], pal.rgb[3 * k + 1], pal.rgb[3 * k + 2]};
    }
    c.picture.width = c.picture.height = 16;
    c.picture.pixels = c.pixels;
    std::snprintf(c.palette_source.data(), c.palette_source.size(), "the entry itself (its first palette)");
    return true;
}

void take_sound(const content::Sound& s, Content& c) {
    c.rate = s.rate;
    c.bits = s.bits;
    c.channels = s.channels;
    // n counts the samples of all channels together; c.samples is what one channel has, and max()
    // guards the division against a channel count of 0.
    const std::size_t n = s.bits == 8 ? s.u8.size() : s.s16.size();
    c.samples = static_cast<std::uint32_t>(n / std::max(1u, s.channels));
    for (std::size_t cell = 0; cell < c.levels.size(); ++cell) {
        // The stretches meet without gaps or overlap and together cover all n samples: with n =
        // 1000 the first is 0 to 12 and the second 12 to 25, ends not included. With fewer than 78
        // samples some stretches are empty and stay at level 0.
        const std::size_t from = n * cell / c.levels.size();
        const std::size_t to = n * (cell + 1) / c.levels.size();
        int peak = 0;
        // Silence is 128 in 8-bit samples; the distance from it times 256 puts them on the 16-bit
        // scale.
        for (std::size_t k = from; k < to; ++k)
            peak = std::max(peak, s.bits == 8 ? std::abs(s.u8[k] - 128) * 256 : std::abs(int{s.s16[k]}));
        // A peak of 16384 gives level 2. The cap at 32767 keeps the loudest, 32768, at level 4,
        // where it would otherwise reach 5, one past the last shade.
        c.levels[cell] = static_cast<std::uint8_t>(std::min(peak, 32767) * 5 / 32768);
    }
}

void take_map(const Directory& d, std::uint32_t index, Content& c) {
    // The map's lumps directly follow their marker, and each carries the marker's index as its
    // map; the first that does not ends the list.
    for (std::uint32_t k = index + 1; k < d.places.size() && d.places[k].map == index; ++k)
        c.lumps.push_back({d.names[k], d.sizes[k]});
}

} // namespace

// Tries the most certain answers first: a Doom map's marker by its place in the directory, then
// what the converter decodes, then text, and data when nothing else fits. FileRec must describe
// the entry on the call, and st.bytes must be open; FileRec may hold another record afterwards.
Kind content_kind(State& st) {
    Content& c = st.content;
    const std::uint32_t index = st.number - 1;
    const content::Family family = manifest::content_family(veskf.VeskfInfo.type);
    content::EntryContext entry{family, veskf.FileRec.name.data(), {}, -1};
    // A copy of the name, because the ReadRec calls below overwrite the record it comes from.
    std::string name(veskf.FileRec.name.data());
    entry.name = name;
    if (family == content::Family::Wad2 || family == content::Family::Wad3) {
        veskf.ReadRec(static_cast<long>(index));
        const auto& rec = family == content::Family::Wad2 ? veskf.wad2Rec : veskf.wad3Rec;
        entry.wad_type = static_cast<int>(rec.u2 & 0xFF);
    }
    Directory dir;
    if (family == content::Family::DoomWad) {
        read_directory(dir, true);
        if (index < dir.places.size()) entry.place = dir.places[index];
        if (entry.place.marker && entry.place.map == index) {
            take_map(dir, index, c);
            return Kind::Marker;
        }
    }
    const std::uint32_t size = st.bytes.size();
    std::vector<std::uint8_t> bytes;
    // An entry cut off by the file's end is not decoded, as its bytes are incomplete.
    if (size == st.bytes.claimed() && size <= kMaxDecoded) {
        bytes.resize(size);
        // Shrinks to what was really read, so that a short read fails the size test below and goes
        // on to the text check.
        bytes.resize(st.bytes.read(0, bytes.data(), size));
    }
    if (bytes.size() == size && size != 0) {
        content::Converter converter;
        content::Decoded decoded;
        const content::Kind kind = converter.decode(entry, bytes, decoded);
        c.what = content::kind_name(kind);
        if (kind == content::Kind::Palettes && take_palette(bytes, c)) return Kind::Picture;
        if (kind == content::Kind::DoomSound || kind == content::Kind::Voc) {
            take_sound(decoded.sound, c);
            return Kind::Sound;
        }
        if (kind != content::Kind::Data && decoded.picture.width != 0 && !decoded.picture.index.empty()) {
            // A Doom WAD's directory was already read above, palette included; the other families
            // need just the palette.
            if (family != content::Family::DoomWad) read_directory(dir, false);
            take_picture(decoded.picture, dir, c);
            return Kind::Picture;
        }
    }
    bool utf8 = false;
    if (!reads_as_text(st.bytes, utf8)) return Kind::Data;
    st.utf8 = utf8;
    return Kind::Text;
}

} // namespace view
