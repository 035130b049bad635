/*
 * Converts between lumps of bare palette indices and Picture, and between raw palettes and RGB
 * swatch sheets. Every decoder checks the lump's size, and any header, before it touches `out`, so
 * a refused lump leaves the picture as it was. The picture decoders then share fill_rows, which
 * resets the whole description; a mask or a palette of the picture's own is added after that,
 * since the reset would wipe it. The encoders write the indices back in the same row order.
 */
#include "content/raw_picture.h"

#include <algorithm>

namespace content {
namespace {

constexpr std::size_t kPaletteBytes = 768;
constexpr std::uint32_t kScreenWidth = 320, kScreenHeight = 200;

// Copies width x height indices from the front of `rows` and ignores anything after them. The
// caller must have checked that so many bytes are there. The cleared mask means that all pixels
// are drawn.
void fill_rows(Bytes rows, std::uint32_t width, std::uint32_t height, Picture& out) {
    out.width = width;
    out.height = height;
    out.left = out.top = 0;
    out.has_offsets = false;
    out.transparent_index = -1;
    out.has_palette = false;
    out.index.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(width) * height);
    out.opaque.clear();
}

// A picture whose see-through pixels are those of one index.
void mask_index(Picture& out, int transparent) {
    out.transparent_index = transparent;
    out.opaque.resize(out.index.size());
    std::transform(out.index.begin(), out.index.end(), out.opaque.begin(),
                   [transparent](std::uint8_t v) { return static_cast<std::uint8_t>(v != transparent); });
}

// Each size is width times height, such as 64 x 65 = 4160, so the size alone settles the shape.
struct FlatForm {
    std::size_t size;
    std::uint32_t width, height;
    bool only_between_markers;
};
constexpr FlatForm kFlatForms[] = {
    {4096, 64, 64, false}, {4160, 64, 65, true}, {8192, 64, 128, true}, {16384, 128, 128, true}};

} // namespace

bool decode_flat(Bytes lump, bool between_flat_markers, Picture& out) {
    for (const FlatForm& f : kFlatForms) {
        // The larger sizes are accepted only on the caller's word that the lump lies between flat
        // markers; 4096 bytes is taken anywhere.
        if (lump.size() != f.size || (f.only_between_markers && !between_flat_markers)) continue;
        fill_rows(lump, f.width, f.height, out);
        return true;
    }
    return false;
}

bool encode_flat(const Picture& pic, std::vector<std::uint8_t>& out) {
    // Matches on the shape alone: the marker condition is not applied, so a 64 x 128 picture
    // encodes wherever it is meant to go.
    for (const FlatForm& f : kFlatForms) {
        if (pic.width != f.width || pic.height != f.height) continue;
        out.assign(pic.index.begin(), pic.index.end());
        return true;
    }
    return false;
}

bool decode_raw_screen(Bytes lump, Picture& out) {
    if (lump.size() != static_cast<std::size_t>(kScreenWidth) * kScreenHeight) return false;
    fill_rows(lump, kScreenWidth, kScreenHeight, out);
    return true;
}

bool decode_colormap(Bytes lump, Picture& out) {
    const std::size_t rows = lump.size() / 256;
    // At most one byte may follow the rows: 8704 bytes give 34 rows, 8705 give the same 34 with
    // the last byte left out, and 8706 are refused.
    if (rows == 0 || rows > 256 || lump.size() % 256 > 1) return false;
    fill_rows(lump, 256, static_cast<std::uint32_t>(rows), out);
    return true;
}

bool encode_colormap(const Picture& pic, int trailer, std::vector<std::uint8_t>& out) {
    if (pic.width != 256 || pic.height == 0 || pic.height > 256) return false;
    out.assign(pic.index.begin(), pic.index.end());
    // A negative trailer means none, which keeps it apart from a real trailing byte of 0.
    if (trailer >= 0) out.push_back(static_cast<std::uint8_t>(trailer));
    return true;
}

bool decode_quake_picture(Bytes lump, Picture& out) {
    if (lump.size() < 8) return false;
    const std::uint32_t width = le32(lump.data());
    const std::uint32_t height = le32(lump.data() + 4);
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return false;
    // The size must match exactly: a 16 x 16 picture is 264 bytes, no more and no less. Capping
    // both sides at 4096 first keeps the product small.
    if (static_cast<std::uint64_t>(width) * height + 8 != lump.size()) return false;
    fill_rows(lump.subspan(8), width, height, out);
    mask_index(out, kQuakeTransparent);
    return true;
}

void encode_quake_picture(const Picture& pic, std::vector<std::uint8_t>& out) {
    out.clear();
    put_le32(out, pic.width);
    put_le32(out, pic.height);
    const std::size_t start = out.size();
    out.insert(out.end(), pic.index.begin(), pic.index.end());
    // See-through pixels are recognised by the mask, not by their stored index, so whatever index
    // they carry is replaced by the one this format reserves.
    for (std::size_t k = 0; k < pic.index.size(); ++k)
        if (!pic.is_opaque(k)) out[start + k] = kQuakeTransparent;
}

bool decode_picture3(Bytes lump, Picture& out) {
    if (lump.size() < 8) return false;
    const std::uint32_t width = le32(lump.data());
    const std::uint32_t height = le32(lump.data() + 4);
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return false;
    // The offset of the colour count, just past the rows. For 16 x 16 it is 264, the colours start
    // at 266, and 256 of them end at 1034; bytes beyond that are accepted as padding.
    const std::size_t at = 8 + static_cast<std::size_t>(width) * height;
    if (at + 2 > lump.size()) return false;
    const std::size_t colours = le16(lump.data() + at);
    if (colours == 0 || colours > 256 || at + 2 + 3 * colours > lump.size()) return false;
    fill_rows(lump.subspan(8), width, height, out);
    // Has to follow fill_rows, which sets has_palette to false. Colours beyond the stored count
    // stay black.
    out.has_palette = true;
    out.palette.rgb.fill(0);
    std::copy_n(lump.data() + at + 2, 3 * colours, out.palette.rgb.begin());
    out.palette.from = PaletteFrom::Entry;
    return true;
}

// The result is width x height + 780 bytes: 8 of header, the rows, 2 of count, 768 of colours and
// 2 of padding. The mask is not consulted; indices go out as they stand.
void encode_picture3(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out) {
    out.clear();
    put_le32(out, pic.width);
    put_le32(out, pic.height);
    out.insert(out.end(), pic.index.begin(), pic.index.end());
    put_le16(out, 256);
    out.insert(out.end(), palette.rgb.begin(), palette.rgb.end());
    put_le16(out, 0);
}

bool decode_conchars(Bytes lump, Picture& out) {
    // A 128 x 128 flat has this same size, so the caller has to know which of the two it holds.
    if (lump.size() != std::size_t{128} * 128) return false;
    fill_rows(lump, 128, 128, out);
    mask_index(out, 0);
    return true;
}

// Takes 1 to 64 whole palettes. Each sheet pixel is traced back to its colour rather than each
// swatch being painted.
bool decode_palette_sheet(Bytes lump, RgbPicture& out) {
    if (lump.empty() || lump.size() % kPaletteBytes != 0 || lump.size() / kPaletteBytes > 64) return false;
    const auto palettes = static_cast<std::uint32_t>(lump.size() / kPaletteBytes);
    const std::uint32_t side = 16 * kSwatch;
    out.width = side;
    out.height = side * palettes;
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t palette = y / side, row = (y % side) / kSwatch;
        for (std::uint32_t x = 0; x < side; ++x) {
            // At x = 20, y = 140 the palette is 1, the swatch row 1 and the column 2: colour 18,
            // at byte 768 + 54 = 822.
            const std::size_t colour =
                palette * kPaletteBytes + (static_cast<std::size_t>(row) * 16 + x / kSwatch) * 3;
            std::copy_n(lump.data() + colour, 3,
                        out.rgb.data() + (static_cast<std::size_t>(y) * side + x) * 3);
        }
    }
    return true;
}

bool encode_palette_sheet(const RgbPicture& sheet, std::vector<std::uint8_t>& out, std::string& why) {
    const std::uint32_t side = 16 * kSwatch;
    if (sheet.width != side || sheet.height == 0 || sheet.height % side != 0 || sheet.height / side > 64)
        return why = "a palette's sheet is 128 pixels wide and 128 high for each palette", false;
    out.resize(static_cast<std::size_t>(sheet.height / side) * kPaletteBytes);
    for (std::uint32_t y = 0; y < sheet.height; ++y) {
        const std::uint32_t palette = y / side, row = (y % side) / kSwatch;
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint8_t* rgb = sheet.rgb.data() + (static_cast<std::size_t>(y) * side + x) * 3;
            std::uint8_t* colour =
                out.data() + palette * kPaletteBytes + (static_cast<std::size_t>(row) * 16 + x / kSwatch) * 3;
            // Rows run downwards and pixels left to right, so a swatch's top left pixel is met
            // first. It sets the colour, and the other 63 are compared with it. On a mismatch
            // `out` is left partly filled.
            if (y % kSwatch == 0 && x % kSwatch == 0)
                std::copy_n(rgb, 3, colour);
            else if (!std::equal(rgb, rgb + 3, colour))
                return why = "the swatch of palette " + std::to_string(palette) + ", colour " +
                             std::to_string(row * 16 + x / kSwatch) + " holds more than one colour",
                       false;
        }
    }
    return true;
}

} // namespace content
