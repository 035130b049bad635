/*
 * Reads and writes pictures stored as columns of posts, converting to and from rows of palette
 * indices with a mask of drawn pixels. Decoding checks the header and the pointer table, then
 * follows each column's pointer and copies its posts into place. Encoding gathers one column at a
 * time, cuts it into runs of drawn pixels and writes each run as a post. Both sides must agree on
 * when a post's start is a row and when it is a distance from the previous post, which is what
 * decode_column and put_run settle.
 */
#include "content/doom_picture.h"

#include <algorithm>
#include <array>

namespace content {
namespace {

constexpr std::size_t kHeader = 8;
constexpr unsigned kEndOfColumn = 0xFF;
// A start byte of 255 would be read as the end of the column, so 254 is the highest start; runs
// are cut to the same length.
constexpr std::uint32_t kLongestPost = 254;

// One column's posts into `out`; false when a post runs past the lump or the picture.
bool decode_column(Bytes lump, std::size_t at, std::uint32_t x, Picture& out) {
    const std::size_t size = lump.size();
    // Below any start byte, so the first post is taken as absolute even when it starts at row 0.
    std::int64_t top = -1;
    while (true) {
        if (at >= size) return false;
        const unsigned delta = lump[at];
        if (delta == kEndOfColumn) return true;
        if (at + 4 > size) return false;
        const std::uint32_t length = lump[at + 1];
        if (at + 4 + length > size) return false;
        // A start at or above the last one is added to it: after a post at row 254, a start byte
        // of 100 means row 354, and a second 254 means row 508.
        top = (static_cast<std::int64_t>(delta) <= top) ? top + delta : static_cast<std::int64_t>(delta);
        if (static_cast<std::uint64_t>(top) + length > out.height) return false;
        // One padding byte lies between the length and the pixels and another after them, which
        // makes a post four bytes longer than its pixels.
        const std::uint8_t* pixels = lump.data() + at + 3;
        for (std::uint32_t k = 0; k < length; ++k) {
            const std::size_t p = (static_cast<std::size_t>(top) + k) * out.width + x;
            out.index[p] = pixels[k];
            out.opaque[p] = 1;
        }
        at += 4 + length;
    }
}

// The padding bytes repeat the first and last pixel. With length 0 they are zero and `pixels` is
// not read.
void put_post(std::vector<std::uint8_t>& out, unsigned delta, const std::uint8_t* pixels,
              std::uint32_t length) {
    out.push_back(static_cast<std::uint8_t>(delta));
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(length != 0 ? pixels[0] : 0);
    out.insert(out.end(), pixels, pixels + length);
    out.push_back(length != 0 ? pixels[length - 1] : 0);
}

// A post starting at `row`: absolute below row 255 while it lies below the last one, otherwise relative to
// the last, stepping there with empty posts where the gap is wider than a relative start reaches.
void put_run(std::vector<std::uint8_t>& out, std::int64_t& last, std::uint32_t row,
             const std::uint8_t* pixels, std::uint32_t length) {
    if (row <= kLongestPost && static_cast<std::int64_t>(row) > last) {
        put_post(out, row, pixels, length);
        last = row;
        return;
    }
    // Here `row` is past 254, since runs come top to bottom. An empty post at 254 brings `last` to
    // where every start byte counts as relative.
    if (last < static_cast<std::int64_t>(kLongestPost)) {
        put_post(out, kLongestPost, pixels, 0);
        last = kLongestPost;
    }
    // For row 600 after row 100, empty posts go to 254 and then 508, and the real post starts with
    // 92. The step is 254 each time, so the loop always advances.
    while (static_cast<std::int64_t>(row) - last > std::min<std::int64_t>(last, kLongestPost)) {
        const auto step = static_cast<unsigned>(std::min<std::int64_t>(last, kLongestPost));
        put_post(out, step, pixels, 0);
        last += step;
    }
    put_post(out, static_cast<unsigned>(row - last), pixels, length);
    last = row;
}

// One column's posts after `out`, from its indices and which of them are drawn, top to bottom.
void encode_column(const std::uint8_t* column, const std::uint8_t* drawn, std::uint32_t height,
                   std::vector<std::uint8_t>& out) {
    std::int64_t last = -1;
    std::uint32_t y = 0;
    while (y < height) {
        if (drawn[y] == 0) {
            ++y;
            continue;
        }
        // A run of 300 drawn pixels from row 0 becomes a post of 254 and, on the next pass, one of
        // 46 starting at row 254.
        const std::uint32_t start = y;
        while (y < height && y - start < kLongestPost && drawn[y] != 0) ++y;
        put_run(out, last, start, column + start, y - start);
    }
    out.push_back(kEndOfColumn);
}

} // namespace

bool decode_doom_picture(Bytes lump, Picture& out) {
    if (lump.size() < kHeader) return false;
    const std::uint32_t width = le16(lump.data());
    const std::uint32_t height = le16(lump.data() + 2);
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
    if (static_cast<std::uint64_t>(width) * height > kMaxPicturePixels) return false;
    const std::size_t table_end = kHeader + 4 * static_cast<std::size_t>(width);
    if (table_end > lump.size()) return false;
    // From here on `out` is being written, so a bad column found later leaves it partly filled and
    // the caller must go by the result.
    out.width = width;
    out.height = height;
    out.left = static_cast<std::int16_t>(le16(lump.data() + 4));
    out.top = static_cast<std::int16_t>(le16(lump.data() + 6));
    out.has_offsets = true;
    out.transparent_index = -1;
    out.has_palette = false;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    out.index.assign(pixels, 0);
    out.opaque.assign(pixels, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t at = le32(lump.data() + kHeader + 4 * static_cast<std::size_t>(x));
        // A column cannot start inside the header or the table: with 64 columns the first allowed
        // offset is 264.
        if (at < table_end || at >= lump.size()) return false;
        if (!decode_column(lump, at, x, out)) return false;
    }
    return true;
}

void encode_doom_picture(const Picture& pic, std::vector<std::uint8_t>& out) {
    out.clear();
    const std::size_t pixels = static_cast<std::size_t>(pic.width) * pic.height;
    // Room for every pixel drawn in a post of its own column: seldom grown.
    out.reserve(kHeader + 5 * std::size_t{pic.width} + pixels + pixels / 8);
    put_le16(out, pic.width);
    put_le16(out, pic.height);
    // Keeps the low half of the two's complement value, so -5 is stored as 0xFFFB and decodes to
    // -5 again.
    put_le16(out, static_cast<std::uint32_t>(pic.left) & 0xFFFF);
    put_le16(out, static_cast<std::uint32_t>(pic.top) & 0xFFFF);
    // Makes room for the whole pointer table first, so that the columns are appended behind it.
    out.resize(kHeader + 4 * static_cast<std::size_t>(pic.width));
    std::array<std::uint8_t, kMaxPictureSide> column{}, drawn{};
    const std::uint32_t height = std::min<std::uint32_t>(pic.height, kMaxPictureSide);
    if (pic.opaque.empty()) drawn.fill(1);
    for (std::uint32_t x = 0; x < pic.width; ++x) {
        // The column begins at the present end of `out`. out.data() is asked for anew each time,
        // because appending the previous column may have moved the buffer.
        set_le32(out.data() + kHeader + 4 * static_cast<std::size_t>(x),
                 static_cast<std::uint32_t>(out.size()));
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * pic.width + x;
            column[y] = pic.index[at];
            if (!pic.opaque.empty()) drawn[y] = pic.opaque[at];
        }
        encode_column(column.data(), drawn.data(), height, out);
    }
}

} // namespace content
