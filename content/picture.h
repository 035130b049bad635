// A picture as the content layer hands it out: 8-bit palette indices, which pixels are see-through, the
// offsets a Doom picture carries, and the palette to show it with (and where that palette came from).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace content {

enum class PaletteFrom {
    None,    // not yet chosen: the caller supplies one
    Archive, // the archive's own (PLAYPAL, gfx/palette.lmp, a PALETTE entry)
    Entry,   // the entry's own (a WAD3 texture or picture carries its palette)
    User,    // named by the user (--palette)
    BuiltIn, // the built-in Freedoom palette
};

struct Palette {
    std::array<std::uint8_t, 768> rgb{}; // 256 colours, red, green, blue
    PaletteFrom from = PaletteFrom::None;
};

struct Picture {
    std::uint32_t width = 0, height = 0;
    // A Doom picture's offsets (left: how far its origin lies right of its left edge; top: below its top);
    // zero and has_offsets false for the kinds that carry none.
    std::int32_t left = 0, top = 0;
    bool has_offsets = false;
    std::vector<std::uint8_t> index;  // width * height palette indices, row by row
    std::vector<std::uint8_t> opaque; // width * height, 1 where a pixel is drawn; empty: every pixel is
    // A kind whose transparency is one palette index (Quake's 255) names it here; -1 for none.
    int transparent_index = -1;
    bool has_palette = false; // the entry carries its palette (WAD3): `palette` holds it
    Palette palette;

    bool is_opaque(std::size_t at) const { return opaque.empty() || opaque[at] != 0; }
};

// A picture of colours rather than indices (a palette's swatch sheet): width * height * 3 bytes.
struct RgbPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

} // namespace content
