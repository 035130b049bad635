/*
 * Reads and writes textures stored at four sizes, each level half as wide and high as the one
 * before. Decoding checks that all four levels lie in the lump but keeps only the largest, along
 * with the palette that follows the levels in the WAD3 form. Encoding writes the full picture and
 * makes the three smaller levels from it by averaging colours. In a WAD3 texture, index 255 can
 * stand for a see-through pixel, which both directions translate to or from the picture's opaque
 * mask.
 */
#include "content/miptex.h"

#include <algorithm>

#include "content/palette.h"

namespace content {
namespace {

// Sixteen bytes of name, four each of width and height, and four level offsets of four bytes.
constexpr std::size_t kHeader = 40;
constexpr std::size_t kNameField = 16;

// The end of the last level, or 0 when a level lies outside the lump.
std::size_t levels_end(Bytes lump, std::uint32_t width, std::uint32_t height) {
    std::size_t end = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const std::uint32_t at = le32(lump.data() + 24 + 4 * static_cast<std::size_t>(k));
        const std::size_t size = static_cast<std::size_t>(width >> k) * (height >> k);
        // `at` is compared with the lump's size first, so the subtraction cannot wrap. As it is
        // also at least 40, a good result is never the 0 that means failure.
        if (at < kHeader || at > lump.size() || size > lump.size() - at) return 0;
        // Levels may be stored in any order, so the furthest end is kept; read_palette looks for
        // the palette there.
        end = std::max(end, at + size);
    }
    return end;
}

// The palette after a WAD3 texture's levels: a le16 count of 256, then the colours.
bool read_palette(Bytes lump, std::size_t at, Palette& out) {
    if (at + 2 + 768 > lump.size() || le16(lump.data() + at) != 256) return false;
    std::copy_n(lump.data() + at + 2, 768, out.rgb.begin());
    out.from = PaletteFrom::Entry;
    return true;
}

// Level `k` (1 to 3) of `pic` after `out`: each pixel the nearest colour to the mean of its block, never
// the see-through 255 of a WAD3 texture, unless most of the block is see-through.
void put_level(const Picture& pic, unsigned k, const Palette& palette, bool clear,
               std::vector<std::uint8_t>& out) {
    const std::uint32_t step = 1u << k;
    for (std::uint32_t y = 0; y < pic.height / step; ++y) {
        for (std::uint32_t x = 0; x < pic.width / step; ++x) {
            unsigned sum[3] = {}, drawn = 0;
            for (std::uint32_t dy = 0; dy < step; ++dy) {
                for (std::uint32_t dx = 0; dx < step; ++dx) {
                    const std::size_t at =
                        static_cast<std::size_t>(y * step + dy) * pic.width + std::size_t{x} * step + dx;
                    if (clear && !pic.is_opaque(at)) continue;
                    for (unsigned c = 0; c < 3; ++c)
                        sum[c] += palette.rgb[3 * std::size_t{pic.index[at]} + c];
                    ++drawn;
                }
            }
            // A block half see-through counts as see-through: at level 1, two drawn pixels of four
            // give 255 and three give their mean. This also keeps `drawn` from being 0 in the
            // divisions below.
            if (clear && 2 * drawn <= step * step) {
                out.push_back(255);
                continue;
            }
            out.push_back(nearest_index(palette, static_cast<int>(sum[0] / drawn),
                                        static_cast<int>(sum[1] / drawn), static_cast<int>(sum[2] / drawn),
                                        clear ? 255 : -1));
        }
    }
}

} // namespace

bool encode_miptex(const Picture& pic, Miptex form, std::string_view name, const Palette& palette,
                   std::vector<std::uint8_t>& out) {
    // Three halvings must come out even, so that each level's pixels fall into whole blocks.
    if (pic.width == 0 || pic.height == 0 || pic.width % 8 != 0 || pic.height % 8 != 0) return false;
    const bool clear = form == Miptex::Wad3 && !pic.opaque.empty();
    out.assign(kNameField, 0);
    // A longer name is cut at sixteen bytes, and a shorter one is followed by the zeros just
    // assigned.
    std::copy_n(name.begin(), std::min(name.size(), kNameField), out.begin());
    put_le32(out, pic.width);
    put_le32(out, pic.height);
    std::size_t at = kHeader;
    // Offsets are written before any pixels, so the levels below must follow in this order and at
    // these sizes: 16 x 8 gives 40, 168, 200 and 208.
    for (unsigned k = 0; k < 4; ++k) {
        put_le32(out, static_cast<std::uint32_t>(at));
        at += static_cast<std::size_t>(pic.width >> k) * (pic.height >> k);
    }
    for (std::size_t p = 0; p < pic.index.size(); ++p)
        out.push_back(clear && !pic.is_opaque(p) ? 255 : pic.index[p]);
    // Each level is averaged from the full picture rather than from the level above, so rounding
    // does not build up.
    for (unsigned k = 1; k < 4; ++k) put_level(pic, k, palette, clear, out);
    if (form == Miptex::Wad2) return true;
    put_le16(out, 256);
    out.insert(out.end(), palette.rgb.begin(), palette.rgb.end());
    put_le16(out, 0);
    return true;
}

bool decode_miptex(Bytes lump, Miptex form, Picture& out) {
    if (lump.size() < kHeader) return false;
    const std::uint32_t width = le32(lump.data() + kNameField);
    const std::uint32_t height = le32(lump.data() + kNameField + 4);
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return false;
    const std::size_t end = levels_end(lump, width, height);
    if (end == 0) return false;
    out.has_palette = false;
    if (form == Miptex::Wad3) {
        if (!read_palette(lump, end, out.palette)) return false;
        out.has_palette = true;
    }
    // levels_end has already shown that this offset and the whole first level lie inside the lump.
    const std::uint32_t at = le32(lump.data() + 24);
    out.width = width;
    out.height = height;
    out.left = out.top = 0;
    out.has_offsets = false;
    const auto pixels = static_cast<std::ptrdiff_t>(width) * height;
    out.index.assign(lump.begin() + at, lump.begin() + at + pixels);
    out.opaque.clear();
    out.transparent_index = -1;
    // A name that begins with a brace marks a texture with see-through pixels. For other textures
    // the mask stays empty, which means every pixel is drawn, and 255 is an ordinary colour.
    if (form == Miptex::Wad3 && lump[0] == '{') {
        out.transparent_index = 255;
        out.opaque.resize(out.index.size());
        for (std::size_t k = 0; k < out.index.size(); ++k) out.opaque[k] = out.index[k] != 255 ? 1 : 0;
    }
    return true;
}

} // namespace content
