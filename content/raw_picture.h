// The pictures stored as bare rows of indices: flats, 320 x 200 screens, colour maps, the Quake picture
// (.lmp) and its console font, and the palettes themselves as swatch sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

// A flat: 4096 bytes (64 x 64), and between flat markers the 4160 (64 x 65), 8192 (64 x 128) and 16384
// (128 x 128) forms. False for any other size.
bool decode_flat(Bytes lump, bool between_flat_markers, Picture& out);
// The flat of `pic`: its size must be one of the flat forms. False when it is not.
bool encode_flat(const Picture& pic, std::vector<std::uint8_t>& out);

// A full screen of 320 x 200 indices (64000 bytes).
bool decode_raw_screen(Bytes lump, Picture& out);

// A colour map (COLORMAP, colormap.lmp): rows of 256 indices, one per light level, as a strip 256 wide. A
// trailing byte (Quake's colormap.lmp has one) is kept out of the picture.
bool decode_colormap(Bytes lump, Picture& out);
// The colour map of a strip 256 wide and at most 256 rows high, and `trailer` after the rows where it is not
// negative. False when the strip is not of that shape.
bool encode_colormap(const Picture& pic, int trailer, std::vector<std::uint8_t>& out);

// The Quake picture: le32 width, le32 height, then the rows; index 255 is see-through.
inline constexpr int kQuakeTransparent = 255;
bool decode_quake_picture(Bytes lump, Picture& out);
void encode_quake_picture(const Picture& pic, std::vector<std::uint8_t>& out);

// The Half-Life picture: a Quake picture's header and rows, then a le16 count of colours (1 to 256) and the
// colours, the picture's own palette; what follows them is padding. Encoded with all 256 colours and two
// bytes of padding, as the field's tools write it.
bool decode_picture3(Bytes lump, Picture& out);
void encode_picture3(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out);

// Quake's console font: 128 x 128 indices, index 0 see-through.
bool decode_conchars(Bytes lump, Picture& out);

// A palette file or lump (one or more runs of 768 bytes) as a swatch sheet: each palette 16 x 16 swatches
// of kSwatch pixels, the palettes one below the other.
inline constexpr std::uint32_t kSwatch = 8;
bool decode_palette_sheet(Bytes lump, RgbPicture& out);
// The palettes of a swatch sheet as decode_palette_sheet draws it; false, with `why`, when the sheet is not
// of that shape or a swatch holds more than one colour (which of them would be meant is not known).
bool encode_palette_sheet(const RgbPicture& sheet, std::vector<std::uint8_t>& out, std::string& why);

} // namespace content
