// Pictures for the terminal: palette indices that the terminal renderer draws, scaled to fit, as cells of
// two pixels each (U+2580, the upper half block, its colour the upper pixel's and the cell's background the
// lower one's). Only the full-screen view of a terminal draws them; the screen model and the transcript
// keep their text.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace con {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels; // width x height palette indices, row by row
    std::span<const std::uint8_t> opaque; // width x height: 0 where a pixel is transparent; empty for none
    std::array<Rgb, 256> palette{};
};

// How many colours the terminal shows: 24-bit, the 256 of xterm's table, or the screen model's 16.
enum class Colours { Direct, Table256, Basic16 };

// From the environment's words for the terminal: COLORTERM (truecolor or 24bit) and TERM (*256color*).
Colours colours_of(const char* colorterm, const char* term);

// The nearest colour of xterm's 256-colour table (its 6 x 6 x 6 cube and 24 greys, 16 to 255), and of
// the screen model's 16 colours (the VGA text colours, as ANSI colour numbers 0 to 15).
int nearest_256(Rgb c);
int nearest_16(Rgb c);
// The colours those numbers stand for.
Rgb rgb_of_256(int n);
Rgb rgb_of_16(int n);

// Where a picture of w x h pixels is drawn in an area of cols x rows cells (two pixel rows a cell): the
// largest size of the same proportions that fits, at least one pixel each way. The pixel at (x, y) of the
// drawn size shows the picture's pixel (x * w / width, y * h / height).
struct Fit {
    int width = 0;  // pixels across, one cell each
    int height = 0; // pixel rows, two a cell
};
Fit fit_picture(int w, int h, int cols, int rows);

} // namespace con
