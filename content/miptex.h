// The mip textures of WAD2 (Quake) and WAD3 (Half-Life): a 16-byte name, width, height and four offsets,
// each to a level a quarter the size of the one before; a WAD3 texture carries its palette after the last.
#pragma once

#include <string_view>
#include <vector>

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

enum class Miptex { Wad2, Wad3 };

// The full-size level of a texture whose four levels (and, for WAD3, palette) lie within `lump`. A WAD3
// texture whose name starts with '{' draws nothing where it holds index 255.
bool decode_miptex(Bytes lump, Miptex form, Picture& out);

// The texture of `pic` with `name` in its 16-byte name field, its three smaller levels made anew: each pixel
// the colour of `palette` nearest to the mean of the block it stands for. A WAD3 texture carries `palette`
// after its levels, and its see-through pixels take index 255. False when a side is not a multiple of 8.
bool encode_miptex(const Picture& pic, Miptex form, std::string_view name, const Palette& palette,
                   std::vector<std::uint8_t>& out);

} // namespace content
