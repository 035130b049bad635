// Where a picture's colours come from: the archive's palette lump, a palette the user names, or the
// built-in one (Freedoom's PLAYPAL, which its BSD licence lets the program ship).
#pragma once

#include <string_view>

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

// The first palette of a palette lump or file: PLAYPAL, palette.lmp, a WAD2 PALETTE (768 bytes or more,
// a whole number of 768-byte palettes).
bool read_palette(Bytes lump, PaletteFrom from, Palette& out);

// Whether an entry of this name is the palette of its archive: PLAYPAL in a Doom WAD, gfx/palette.lmp in a
// Quake PAK, PALETTE in a WAD2.
bool is_palette_name(std::string_view name);

// The index of the colour nearest to `r`, `g`, `b` (squared distance; the lowest of equals), never `skip`
// where it is not negative.
std::uint8_t nearest_index(const Palette& palette, int r, int g, int b, int skip = -1);

// Freedoom's PLAYPAL, palette 0.
const Palette& builtin_palette();

} // namespace content
