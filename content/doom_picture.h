// The Doom picture (patches, sprites, most graphics): a header of size and offsets, one pointer per column,
// and each column a list of posts (a start row, a length, the pixels). Posts of a tall picture that start at
// or above the previous one are counted from it, which reaches rows past 254.
#pragma once

#include <cstdint>
#include <vector>

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

// The largest picture decoded: beyond it an entry is data (no real one comes near).
inline constexpr std::uint32_t kMaxPictureSide = 4096;
inline constexpr std::uint64_t kMaxPicturePixels = 4u << 20;

// Fills `out` (its buffers reused) when `lump` is a sound Doom picture: every column pointer, every post and
// every pixel lies within the lump and within the picture's height. False leaves the entry data.
bool decode_doom_picture(Bytes lump, Picture& out);

// The lump of `pic` (its opaque pixels as posts, its offsets in the header); `out` is replaced.
void encode_doom_picture(const Picture& pic, std::vector<std::uint8_t>& out);

} // namespace content
