#include "content/miptex.h"

#include <algorithm>

namespace content {
namespace {

constexpr std::size_t kHeader = 40;
constexpr std::size_t kNameField = 16;

// The end of the last level, or 0 when a level lies outside the lump.
std::size_t levels_end(Bytes lump, std::uint32_t width, std::uint32_t height) {
    std::size_t end = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const std::uint32_t at = le32(lump.data() + 24 + 4 * static_cast<std::size_t>(k));
        const std::size_t size = static_cast<std::size_t>(width >> k) * (height >> k);
        if (at < kHeader || at > lump.size() || size > lump.size() - at) return 0;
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

} // namespace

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
    const std::uint32_t at = le32(lump.data() + 24);
    out.width = width;
    out.height = height;
    out.left = out.top = 0;
    out.has_offsets = false;
    const auto pixels = static_cast<std::ptrdiff_t>(width) * height;
    out.index.assign(lump.begin() + at, lump.begin() + at + pixels);
    out.opaque.clear();
    out.transparent_index = -1;
    if (form == Miptex::Wad3 && lump[0] == '{') {
        out.transparent_index = 255;
        out.opaque.resize(out.index.size());
        for (std::size_t k = 0; k < out.index.size(); ++k) out.opaque[k] = out.index[k] != 255 ? 1 : 0;
    }
    return true;
}

} // namespace content
