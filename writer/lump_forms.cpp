/*
 * Decides from a file's name, and in a texture WAD from its first bytes too, what an entry is
 * called, which type it bears and whether it must be encoded. For a Doom WAD, drop_extension gives
 * the form, doom_kind turns that and the namespace into a kind, and encode_fresh records the kind
 * as a conversion in the plan. For a texture WAD, texture_of does the naming and typing in one go,
 * and texture_below opens the file for it first.
 */
#include "writer/lump_forms.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#include "output/open_below.h"

namespace pack {
namespace {

using content::Kind;
using content::Namespace;

struct Extension {
    std::string_view text;
    Form form;
};
// No extension is the tail of another, so the order of the rows does not matter; the array's size
// must follow when a row is added.
constexpr std::array<Extension, 7> kExtensions = {{{".lmp", Form::Stored},
                                                   {".bin", Form::Stored},
                                                   {".raw", Form::Stored},
                                                   {".txt", Form::Stored},
                                                   {".mid", Form::Stored},
                                                   {".png", Form::Png},
                                                   {".wav", Form::Wav}}};

// The name must be longer than the tail, so a file called just ".lmp" keeps its name instead of
// losing all of it.
bool ends_with(std::string_view name, std::string_view tail) {
    return name.size() > tail.size() && same_text(name.substr(name.size() - tail.size()), tail);
}

// The types Quake's and Half-Life's tools give: '@' a palette, 'B' a picture, 'D' (WAD3 'C') a miptex.
constexpr std::uint8_t kPalette = 0x40, kPicture = 0x42, kMiptex = 0x44, kMiptex3 = 0x43;

// Both miptex kinds take the byte of the WAD being written, not of the kind: texture_of passes
// Miptex2 for a .mip or PNG even in a WAD3, and gets 0x43 there.
std::uint8_t type_of(Kind kind, bool wad3) {
    switch (kind) {
    case Kind::Palettes: return kPalette;
    case Kind::QuakePicture: return kPicture;
    case Kind::Miptex2:
    case Kind::Miptex3: return wad3 ? kMiptex3 : kMiptex;
    default: return 0;
    }
}

// The kind the bytes' layout shows; Data where they cannot be read or show none.
Kind kind_by_layout(int fd, std::uint64_t at, std::uint64_t size, bool wad3) {
    std::array<std::uint8_t, content::kTypedHead> head{};
    if (fd < 0) return Kind::Data;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), size));
    ssize_t got = -1;
    do {
        got = ::pread(fd, head.data(), want, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    // A read that fails or comes up short counts as no layout, so head's zero filling is never
    // judged as file bytes.
    if (got != static_cast<ssize_t>(want)) return Kind::Data;
    return content::typed_kind({head.data(), want}, size,
                               wad3 ? content::Family::Wad3 : content::Family::Wad2);
}

} // namespace

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

Form drop_extension(std::string_view& file) {
    for (const Extension& ext : kExtensions) {
        if (ends_with(file, ext.text)) {
            file.remove_suffix(ext.text.size());
            return ext.form;
        }
    }
    return Form::Stored;
}

// A WAV is settled before the namespace is looked at. The lump names are compared exactly, so
// "playpal" in lower case becomes a picture.
Kind doom_kind(Form form, Namespace space, std::string_view lump) {
    if (form == Form::Wav) return Kind::DoomSound;
    if (form != Form::Png) return Kind::Data;
    switch (space) {
    case Namespace::Flats: return Kind::Flat;
    case Namespace::Colormaps: return Kind::Colormap;
    case Namespace::Hires:
    case Namespace::Acs:
    case Namespace::Voices:
    case Namespace::Voxels: return Kind::Data; // engines that read these read PNGs
    case Namespace::Global:
        if (lump == "PLAYPAL") return Kind::Palettes;
        if (lump == "COLORMAP") return Kind::Colormap;
        return Kind::DoomPicture;
    default: return Kind::DoomPicture;
    }
}

void encode_fresh(plan::Plan& p, plan::Entry& e, Kind kind) {
    if (kind == Kind::Data) return;
    plan::Conversion& c = p.conversions.emplace_back();
    c.kind = static_cast<std::uint8_t>(kind);
    c.fresh = true;
    // The size after the append is the new conversion's index plus one: the first gets 1.
    e.conversion = static_cast<std::uint32_t>(p.conversions.size());
}

Texture texture_of(std::string& name, bool wad3, int fd, std::uint64_t at, std::uint64_t size) {
    const std::size_t slash = name.find_last_of('/');
    std::string_view base =
        slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    const std::string_view full = base;
    const bool png = ends_with(base, ".png");
    if (png) base.remove_suffix(4);
    const bool mip = ends_with(base, ".mip");
    const bool lmp = ends_with(base, ".lmp");
    if (mip || lmp) base.remove_suffix(4);
    const bool palette = same_text(base, "palette");
    // The name "palette" outranks both extensions. With "gfx/back.lmp.png", .png and then .lmp are
    // dropped and the kind is QuakePicture.
    Kind kind = palette ? Kind::Palettes : lmp ? Kind::QuakePicture : mip || png ? Kind::Miptex2 : Kind::Data;
    Texture t;
    if (png) {
        // A PNG's own bytes say nothing of the entry's type, so the layout is not asked.
        t.encoded = kind == Kind::Miptex2 && wad3 ? Kind::Miptex3 : kind;
    } else if (const Kind shown = kind_by_layout(fd, at, size, wad3); shown != Kind::Data) {
        kind = shown;
    } else if (same_text(base, "conchars")) {
        kind =
            Kind::Miptex2; // Quake's console font is stored with a texture's type, though it holds bare rows
    }
    t.type = type_of(kind, wad3);
    // base looks into name, so name is cut only here; "gfx/back.lmp.png" loses 8 characters and
    // keeps its folder.
    name.resize(name.size() - (full.size() - base.size()));
    return t;
}

Texture texture_below(std::string& name, bool wad3, int base, std::string_view path) {
    const char* why = nullptr;
    // Where the file cannot be opened the descriptor is negative, and texture_of goes by the name
    // alone.
    const confined::Fd fd(confined::open_below(base, path, why));
    return texture_of(name, wad3, fd.fd, 0, fd.fd >= 0 ? confined::size_of(fd.fd) : 0);
}

} // namespace pack
