// PNG out and in, over zlib. Pictures go out as 8-bit indexed PNGs: the palette in PLTE, the see-through
// index in tRNS, a Doom picture's offsets in a grAb chunk (two big-endian int32, x then y, as the field's
// editors read and write them). PNGs come in indexed, grey or RGB(A) at any standard depth; an interlaced one
// is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/bytes.h"
#include "content/picture.h"

namespace content {

// Keeps zlib's state and the row buffer from one picture to the next, so a run of thousands of pictures
// allocates once. Not for use by two threads at once.
class PngWriter {
public:
    explicit PngWriter(int level = 1);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // `pic` with `palette`; its see-through pixels take its own transparent index, else one no drawn pixel
    // uses (247 first, as the field's tools do, then 255, then the lowest free). A picture that draws every
    // index and has see-through pixels goes out as RGBA. False only when zlib fails.
    bool write(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out);
    bool write(const RgbPicture& pic, std::vector<std::uint8_t>& out);

private:
    bool compress(std::vector<std::uint8_t>& out);
    bool write_rgba(const Picture& pic, const Palette& palette, std::vector<std::uint8_t>& out);
    struct Zlib;
    Zlib* z_;
    std::vector<std::uint8_t> raw_; // the filtered rows, each behind its filter byte
};

// A PNG as read: indices and the file's palette when it is indexed, otherwise RGBA.
struct PngImage {
    std::uint32_t width = 0, height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> index; // width * height, when indexed
    std::vector<std::uint8_t> rgba;  // width * height * 4, when not
    std::array<std::uint8_t, 768> palette{};
    std::array<std::uint8_t, 256> alpha{}; // per index, from tRNS (255 where it says nothing)
    unsigned palette_size = 0;
    bool has_grab = false;
    std::int32_t grab_x = 0, grab_y = 0;
};

// Reads `file`; on failure `why` says what is wrong in a phrase ("not a PNG", "its data are damaged").
// `checked` false skips the chunks' and the image data's own sums, for a file whose every byte is known
// (its CRC-32 is the one recorded when it was written); everything else is still checked.
bool read_png(Bytes file, PngImage& out, std::string& why, bool checked = true);

// How a PNG's colours met the target palette.
struct Quantised {
    std::uint64_t moved = 0;   // drawn pixels whose colour is not in the palette: they took the nearest
    bool same_palette = false; // an indexed PNG whose colours for the indices it uses are the palette's
};

// The picture of `png` in `palette`: a pixel less than half opaque is see-through; an indexed PNG whose
// colours are the palette's keeps its indices as they are; any other colour takes the palette's first index
// of that colour, else the nearest (counted in `moved`). Its grAb offsets become the picture's.
void quantise(const PngImage& png, const Palette& palette, Picture& out, Quantised& report);

} // namespace content
