// PNG writing: the rows unfiltered (the best choice for palette images and the fastest), deflated by zlib.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "content/png.h"

namespace content {
namespace {

// Builds a complete PNG in memory from a palette picture or an RGB picture. Each write path lays
// down the signature and header, then any extra chunks, fills the shared buffer raw_ with rows,
// and ends in compress, which appends the pixel data and the closing chunk. A palette picture
// stays indexed as long as one index can stand for its see-through pixels; otherwise it goes out
// as RGBA. One deflate stream and raw_ are kept between pictures, so a writer handles one picture
// at a time.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kIndexed = 3, kRgb = 2, kRgba = 6;

// Appends length, type, body and checksum. The length counts the body alone, while the CRC also
// covers the four type letters, hence size + 4 from `start`. An empty body may be passed as null,
// as IEND does.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* body,
               std::size_t size) {
    put_be32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size != 0) out.insert(out.end(), body, body + size);
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(size + 4));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

// Replaces whatever `out` held, so it has to run before any other chunk is added.
void put_header(std::vector<std::uint8_t>& out, std::uint32_t width, std::uint32_t height, int colour) {
    out.assign(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Eight bits per sample in all three colour types; with the colour type and the three zeros
    // (deflate, standard filtering, no interlace) the body comes to the 13 bytes PNG requires.
    ihdr.push_back(8);
    ihdr.push_back(static_cast<std::uint8_t>(colour));
    ihdr.insert(ihdr.end(), {0, 0, 0});
    put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
}

// Stores the offsets as two big-endian 32-bit numbers, x first. Negative offsets keep their two's
// complement bits: -5 becomes FF FF FF FB. A picture without offsets gets no chunk.
void put_grab(std::vector<std::uint8_t>& out, const Picture& pic) {
    if (!pic.has_offsets) return;
    std::uint8_t grab[8];
    const auto x = static_cast<std::uint32_t>(pic.left), y = static_cast<std::uint32_t>(pic.top);
    for (int k = 0; k < 4; ++k) {
        grab[k] = static_cast<std::uint8_t>(x >> (24 - 8 * k));
        grab[4 + k] = static_cast<std::uint8_t>(y >> (24 - 8 * k));
    }
    put_chunk(out, "grAb", grab, sizeof grab);
}

// The index that see-through pixels take: the picture's own, else one no drawn pixel uses; -1 when there
// are no see-through pixels, -2 when every index is drawn.
int see_through_index(const Picture& pic) {
    // An empty mask means that every pixel is drawn.
    if (pic.opaque.empty()) return -1;
    if (pic.transparent_index >= 0) return pic.transparent_index;
    std::array<bool, 256> used{};
    bool any_clear = false;
    for (std::size_t k = 0; k < pic.index.size(); ++k) {
        if (pic.opaque[k] != 0)
            used[pic.index[k]] = true;
        else
            any_clear = true;
    }
    if (!any_clear) return -1;
    for (const int preferred : {247, 255})
        if (!used[static_cast<std::size_t>(preferred)]) return preferred;
    // With both preferred indices drawn, the lowest free one serves; if 0 to 9 are used and 10 is
    // not, the result is 10.
    const auto free = std::find(used.begin(), used.end(), false);
    return free == used.end() ? -2 : static_cast<int>(free - used.begin());
}

} // namespace

struct PngWriter::Zlib {
    z_stream stream{};
};

// Runs of one index (a sprite's see-through background, a flat's fields) are what palette pictures
// compress by: run-length matches at level 1 give nearly the size of a full search at a fifth of its time.
PngWriter::PngWriter(int level) : z_(new Zlib) {
    // The stream starts zeroed, which makes zlib use its own allocator. Window bits of 15 give the
    // zlib wrapper that PNG expects around its data. On failure z_ stays null, and compress
    // reports it by returning false.
    if (deflateInit2(&z_->stream, level, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        delete z_;
        z_ = nullptr;
    }
}

PngWriter::~PngWriter() {
    if (z_ != nullptr) deflateEnd(&z_->stream);
    delete z_;
}

// Deflates raw_ into one IDAT chunk at the end of `out`, then IEND.
bool PngWriter::compress(std::vector<std::uint8_t>& out) {
    // The reset lets one stream serve many pictures without allocating again, and sets total_out
    // back to zero, which the size below relies on.
    if (z_ == nullptr || deflateReset(&z_->stream) != Z_OK) return false;
    z_stream& s = z_->stream;
    const uLong bound = deflateBound(&s, static_cast<uLong>(raw_.size()));
    const std::size_t chunk = out.size();
    // Reserves the worst case up front: 4 bytes of length, 4 of type, then the data. next_out
    // points into `out`, so the vector must not grow until deflate is done.
    out.resize(chunk + 8 + bound);
    std::memcpy(out.data() + chunk + 4, "IDAT", 4);
    s.next_in = raw_.data();
    s.avail_in = static_cast<uInt>(raw_.size());
    s.next_out = out.data() + chunk + 8;
    s.avail_out = static_cast<uInt>(bound);
    // With room for the whole bound, a single call finishes the stream; any other result is a
    // failure, and `out` is then left with an incomplete chunk.
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) return false;
    const auto size = static_cast<std::uint32_t>(s.total_out);
    // Trims the unused part of the bound, so that the CRC lands right behind the data. With the
    // chunk at 100 and 50 bytes deflated, the type is at 104, the data at 108 and the CRC at 158.
    out.resize(chunk + 8 + size);
    const std::uint8_t length[4] = {static_cast<std::uint8_t>(size >> 24),
                                    static_cast<std::uint8_t>(size >> 16),
                                    static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    std::memcpy(out.data() + chunk, length, 4);
    put_be32(out, static_cast<std::uint32_t>(crc32(0L, out.data() + chunk + 4, size + 4)));
    put_chunk(out, "IEND", nullptr, 0);
    return true;
}

// Chunk order matters here: PNG wants the palette before tRNS, and both before the pixel data.
bool PngWriter::write(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out) {
    const int clear = see_through_index(pic);
    if (clear == -2) return write_rgba(pic, palette, out);
    put_header(out, pic.width, pic.height, kIndexed);
    put_grab(out, pic);
    put_chunk(out, "PLTE", palette.rgb.data(), palette.rgb.size());
    if (clear >= 0) {
        std::array<std::uint8_t, 256> alpha;
        alpha.fill(255);
        alpha[static_cast<std::size_t>(clear)] = 0;
        // Entries missing from the end of tRNS count as opaque, so the table stops at the
        // see-through index: 248 bytes for index 247, one byte for index 0.
        put_chunk(out, "tRNS", alpha.data(), static_cast<std::size_t>(clear) + 1);
    }
    const std::size_t row = pic.width;
    // Each row has one leading filter byte, 0 for none, so a picture 64 wide takes 65 bytes a row.
    // Every byte is written below, so nothing of the previous picture survives in raw_.
    raw_.resize((row + 1) * pic.height);
    for (std::uint32_t y = 0; y < pic.height; ++y) {
        std::uint8_t* to = raw_.data() + y * (row + 1);
        to[0] = 0;
        const std::size_t from = static_cast<std::size_t>(y) * row;
        for (std::size_t x = 0; x < row; ++x)
            to[1 + x] = pic.is_opaque(from + x) ? pic.index[from + x] : static_cast<std::uint8_t>(clear);
    }
    return compress(out);
}

// The fallback for a picture that has see-through pixels but draws all 256 indices. Colours are
// looked up in the palette and see-through becomes alpha 0; a see-through pixel still carries the
// colour of its stored index.
bool PngWriter::write_rgba(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out) {
    put_header(out, pic.width, pic.height, kRgba);
    put_grab(out, pic);
    const std::size_t row = static_cast<std::size_t>(pic.width) * 4;
    raw_.resize((row + 1) * pic.height);
    for (std::uint32_t y = 0; y < pic.height; ++y) {
        std::uint8_t* to = raw_.data() + y * (row + 1);
        *to++ = 0;
        for (std::uint32_t x = 0; x < pic.width; ++x, to += 4) {
            const std::size_t at = static_cast<std::size_t>(y) * pic.width + x;
            std::copy_n(palette.rgb.data() + 3 * static_cast<std::size_t>(pic.index[at]), 3, to);
            to[3] = pic.is_opaque(at) ? 255 : 0;
        }
    }
    return compress(out);
}

// RGB rows are copied whole behind their filter byte; no palette, offsets or transparency are
// written.
bool PngWriter::write(const RgbPicture& pic, std::vector<std::uint8_t>& out) {
    put_header(out, pic.width, pic.height, kRgb);
    const std::size_t row = static_cast<std::size_t>(pic.width) * 3;
    raw_.resize((row + 1) * pic.height);
    for (std::uint32_t y = 0; y < pic.height; ++y) {
        raw_[y * (row + 1)] = 0;
        std::copy_n(pic.rgb.data() + y * row, row, raw_.data() + y * (row + 1) + 1);
    }
    return compress(out);
}

} // namespace content
