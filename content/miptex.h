// The mip textures of WAD2 (Quake) and WAD3 (Half-Life): a 16-byte name, width, height and four offsets,
// each to a level a quarter the size of the one before; a WAD3 texture carries its palette after the last.
#pragma once

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

enum class Miptex { Wad2, Wad3 };

// The full-size level of a texture whose four levels (and, for WAD3, palette) lie within `lump`. A WAD3
// texture whose name starts with '{' draws nothing where it holds index 255.
bool decode_miptex(Bytes lump, Miptex form, Picture& out);

} // namespace content
