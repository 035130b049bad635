// PNG reading: the chunks walked and checked, the image data inflated by zlib into a buffer of exactly the
// size the header implies, the rows unfiltered, then widened to indices or RGBA.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "content/doom_picture.h"
#include "content/png.h"

namespace content {
namespace {

// What the image header fixes for all later steps. row_bytes leaves out the filter byte before
// each row; pixel_bytes is how far back a filter looks for the pixel to the left.
struct Header {
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0, colour = 0, channels = 0;
    std::size_t row_bytes = 0, pixel_bytes = 0;
};

// The returns here use the comma operator: the phrase goes into `why`, then false is the value
// returned.
bool read_header(Bytes body, Header& h, std::string& why) {
    if (body.size() != 13) return why = "its header is damaged", false;
    h.width = be32(body.data());
    h.height = be32(body.data() + 4);
    h.depth = body[8];
    h.colour = body[9];
    // The product is taken in 64 bits so that it cannot wrap. These limits also bound the row
    // buffer, which is sized from the header before any image data are inflated.
    if (h.width == 0 || h.height == 0 || h.width > kMaxPictureSide || h.height > kMaxPictureSide ||
        static_cast<std::uint64_t>(h.width) * h.height > kMaxPicturePixels)
        return why = "it is larger than 4096 x 4096 or 4 Mi pixels", false;
    if (body[10] != 0 || body[11] != 0) return why = "its header is damaged", false;
    if (body[12] != 0) return why = "it is interlaced (save it without interlacing)", false;
    // Indexed by colour type; 0 marks the numbers PNG does not define, 1 and 5.
    static constexpr unsigned kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    h.channels = h.colour < 7 ? kChannels[h.colour] : 0;
    const bool depth_ok =
        h.colour == 3   ? (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8)
        : h.colour == 0 ? (h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16)
                        : (h.depth == 8 || h.depth == 16);
    if (h.channels == 0 || !depth_ok) return why = "its colour type or depth is not a PNG's", false;
    // Rounded up to whole bytes: ten 1-bit pixels take (10 + 7) / 8 = 2.
    h.row_bytes = (static_cast<std::size_t>(h.width) * h.channels * h.depth + 7) / 8;
    // Pixels smaller than a byte are filtered against the byte before, hence at least 1; 16-bit
    // RGB gives 6.
    h.pixel_bytes = std::max<std::size_t>(1, h.channels * h.depth / 8);
    return true;
}

// Picks whichever of left, up and upper left lies nearest to a + b - c, with ties going in that
// order. For 50, 60 and 52 the estimate is 58, the distances are 8, 2 and 6, and 60 is chosen.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void unfilter_row(std::uint8_t* row, const std::uint8_t* up, unsigned filter, std::size_t size,
                  std::size_t bpp) {
    if (filter == 0) return; // the rows X writes: nothing to undo
    // Must run left to right: the bytes to the left are read back from the same row after they
    // were restored. Neighbours outside the picture count as 0.
    for (std::size_t x = 0; x < size; ++x) {
        const int a = x >= bpp ? row[x - bpp] : 0, b = up != nullptr ? up[x] : 0;
        const int c = (x >= bpp && up != nullptr) ? up[x - bpp] : 0;
        int add = 0;
        switch (filter) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: add = paeth(a, b, c); break;
        default: break;
        }
        // The sum wraps at 256, as the filters require: 200 + 100 gives 44.
        row[x] = static_cast<std::uint8_t>(row[x] + add);
    }
}

// Undoes each row's filter in place; `raw` holds the rows, each behind its filter byte.
bool unfilter(std::vector<std::uint8_t>& raw, const Header& h) {
    const std::size_t stride = h.row_bytes + 1;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        std::uint8_t* row = raw.data() + y * stride + 1;
        const unsigned filter = row[-1];
        if (filter > 4) return false;
        // Rows go top to bottom because the row above must already be restored when this one reads
        // it.
        unfilter_row(row, y == 0 ? nullptr : row - stride, filter, h.row_bytes, h.pixel_bytes);
    }
    return true;
}

// Sample k of a row at the header's depth, widened to 8 bits (16-bit samples keep their high byte).
unsigned sample(const std::uint8_t* row, std::size_t k, unsigned depth, bool widen) {
    if (depth == 8) return row[k];
    if (depth == 16) return row[2 * k];
    const std::size_t bit = k * depth;
    // Samples are packed from the high bit down. At depth 2, sample 1 of 0xB4 is shifted by 4 and
    // masked to 3; widening multiplies by 255 / 3, so 3 becomes 255 and 2 becomes 170.
    const unsigned v = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    return widen ? v * 255 / ((1u << depth) - 1) : v;
}

struct Key {
    bool set = false;
    std::array<unsigned, 3> value{}; // a grey or RGB colour that tRNS makes see-through, at the file's depth
};

// One pixel of a grey or RGB row, with or without alpha, as RGBA.
void widen_pixel(const std::uint8_t* row, std::uint32_t x, const Header& h, const Key& key,
                 std::uint8_t* to) {
    const bool grey = h.colour == 0 || h.colour == 4;
    const std::size_t first = static_cast<std::size_t>(x) * h.channels;
    for (unsigned c = 0; c < 3; ++c)
        to[c] = static_cast<std::uint8_t>(sample(row, first + (grey ? 0 : c), h.depth, true));
    const bool alpha = h.colour == 4 || h.colour == 6;
    to[3] = alpha ? static_cast<std::uint8_t>(sample(row, first + h.channels - 1, h.depth, true)) : 255;
    // The key is compared with the samples before widening, since tRNS gives it at the file's
    // depth. At 16 bits sample() returns the high byte, so the key is cut to its high byte too.
    if (!key.set) return;
    for (unsigned c = 0; c < (grey ? 1u : 3u); ++c)
        if (sample(row, first + c, h.depth, false) != key.value[c] >> (h.depth == 16 ? 8 : 0)) return;
    to[3] = 0;
}

void widen(const std::vector<std::uint8_t>& raw, const Header& h, const Key& key, PngImage& out) {
    const std::size_t pixels = static_cast<std::size_t>(out.width) * out.height;
    if (out.indexed)
        out.index.resize(pixels);
    else
        out.rgba.resize(pixels * 4);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        const std::uint8_t* row = raw.data() + y * (h.row_bytes + 1) + 1;
        const std::size_t at = static_cast<std::size_t>(y) * h.width;
        // At depth 8 a row already is its indices, so it is copied whole.
        if (out.indexed && h.depth == 8) {
            std::copy_n(row, h.width, out.index.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        for (std::uint32_t x = 0; x < h.width; ++x) {
            if (out.indexed)
                out.index[at + x] = static_cast<std::uint8_t>(sample(row, x, h.depth, false));
            else
                widen_pixel(row, x, h, key, out.rgba.data() + (at + x) * 4);
        }
    }
}

// The state that lasts from chunk to chunk: the header, the tRNS key and one zlib stream that runs
// across all IDAT chunks. The destructor ends the stream on whichever path read_png returns.
struct Reader {
    Header h;
    Key key;
    z_stream z{};
    bool z_open = false;
    bool ended = false;
    bool checked = true; // false: the file is known whole (the sum of all its bytes matched)
    std::vector<std::uint8_t> raw;
    std::size_t filled = 0;
    ~Reader() {
        if (z_open) inflateEnd(&z);
    }
    bool inflate_more(Bytes body);
    bool chunk(const char* type, Bytes body, PngImage& out, std::string& why);
};

bool Reader::inflate_more(Bytes body) {
    if (!z_open) {
        // A file known whole skips the stream's own sum: its two-byte header is passed over, and the raw
        // stream ends before the trailing sum.
        if (!checked && (body.size() < 2 || (body[1] & 0x20) != 0)) checked = true;
        // Negative window bits tell zlib to expect bare deflate data. That needs both header bytes
        // in this first chunk and no preset dictionary (bit 0x20); otherwise the stream is read
        // with its header and sum.
        if ((checked ? inflateInit(&z) : inflateInit2(&z, -15)) != Z_OK) return false;
        z_open = true;
        // Sized once, to what the header implies. Output never grows past it, so a stream that
        // holds more fails instead of using more memory.
        raw.resize((h.row_bytes + 1) * h.height);
        if (!checked) body = body.subspan(2);
    }
    z.next_in = const_cast<Bytef*>(body.data()); // zlib's input is not const, but it only reads it
    z.avail_in = static_cast<uInt>(body.size());
    while (z.avail_in != 0) {
        z.next_out = raw.data() + filled;
        z.avail_out = static_cast<uInt>(raw.size() - filled);
        const int r = inflate(&z, Z_NO_FLUSH);
        filled = raw.size() - z.avail_out;
        // Bytes after the stream's end in this chunk are ignored, and chunk() passes over later
        // IDATs once `ended` is set.
        if (r == Z_STREAM_END) return ended = true;
        if (r != Z_OK) return false; // damaged, or more data than the header's rows
    }
    // Running out of input here is no error: the stream may go on in the next IDAT. Whether it
    // ever ended is checked by read_png after the last chunk.
    return true;
}

// Handles one chunk after the header. Types it does not know, and grAb or tRNS chunks of an
// unexpected size for a grey or RGB picture, are passed over and still give true.
bool Reader::chunk(const char* type, Bytes body, PngImage& out, std::string& why) {
    if (std::memcmp(type, "PLTE", 4) == 0) {
        if (body.size() % 3 != 0 || body.size() > 768) return why = "its palette is damaged", false;
        std::copy(body.begin(), body.end(), out.palette.begin());
        out.palette_size = static_cast<unsigned>(body.size() / 3);
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
        if (h.colour == 3) {
            // tRNS may list fewer entries than the palette has; the rest keep the 255 set in
            // read_png.
            std::copy_n(body.begin(), std::min<std::size_t>(body.size(), 256), out.alpha.begin());
        } else if ((h.colour == 0 && body.size() == 2) || (h.colour == 2 && body.size() == 6)) {
            key.set = true;
            for (std::size_t c = 0; c < body.size() / 2; ++c) key.value[c] = be16(body.data() + 2 * c);
        }
    } else if (std::memcmp(type, "grAb", 4) == 0 && body.size() == 8) {
        out.has_grab = true;
        out.grab_x = static_cast<std::int32_t>(be32(body.data()));
        out.grab_y = static_cast<std::int32_t>(be32(body.data() + 4));
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
        if (!ended && !inflate_more(body)) return why = "its image data are damaged", false;
    }
    return true;
}

} // namespace

bool read_png(Bytes file, PngImage& out, std::string& why, bool checked) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 8 bytes of signature and 25 of header chunk: length 4, type 4, body 13, checksum 4.
    if (file.size() < 8 + 25 || std::memcmp(file.data(), kSignature, 8) != 0)
        return why = "it is not a PNG", false;
    Reader r;
    r.checked = checked;
    out = PngImage{};
    out.alpha.fill(255);
    std::size_t at = 8;
    bool first = true;
    while (true) {
        // `at` never passes the file's end, so the subtraction cannot wrap. 12 is a chunk with an
        // empty body; the size is then compared with what remains, which avoids an overflowing
        // sum.
        if (file.size() - at < 12) return why = "it ends before its last chunk", false;
        const std::uint32_t size = be32(file.data() + at);
        if (size > file.size() - at - 12) return why = "a chunk runs past its end", false;
        const char* type = reinterpret_cast<const char*>(file.data() + at + 4);
        const Bytes body = file.subspan(at + 8, size);
        // The checksum covers the type and the body but not the length, hence size + 4 from the
        // type on.
        if (checked && crc32(0L, file.data() + at + 4, size + 4) != be32(file.data() + at + 8 + size))
            return why = "a chunk's checksum is wrong", false;
        at += 12 + size;
        // Refuses both a first chunk that is not IHDR and a second IHDR later, which would change
        // the sizes under a buffer already allocated.
        if (first != (std::memcmp(type, "IHDR", 4) == 0)) return why = "its header is not first", false;
        if (first) {
            if (!read_header(body, r.h, why)) return false;
            out.width = r.h.width;
            out.height = r.h.height;
            out.indexed = r.h.colour == 3;
            first = false;
            continue;
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (!r.chunk(type, body, out, why)) return false;
    }
    // Both tests are needed: a stream can end properly with too few rows, or fill the rows without
    // reaching its end.
    if (!r.ended || r.filled != r.raw.size()) return why = "its image data are damaged or cut short", false;
    if (out.indexed && out.palette_size == 0) return why = "it is indexed but has no palette", false;
    if (!unfilter(r.raw, r.h)) return why = "its image data are damaged", false;
    widen(r.raw, r.h, r.key, out);
    // Checked after widening, so it covers every depth: with 3 colours at depth 2, an index of 3
    // is refused.
    if (out.indexed && std::any_of(out.index.begin(), out.index.end(),
                                   [&](std::uint8_t v) { return v >= out.palette_size; }))
        return why = "a pixel's index lies past its palette", false;
    return true;
}

} // namespace content
