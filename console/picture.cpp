// Colours and the fitting of pictures.
#include "console/picture.h"

#include <algorithm>
#include <cstring>

namespace con {
namespace {

// Turns 24-bit colours into numbers of the terminal's 256- and 16-colour tables and back, picks
// the colour mode from two environment strings, and works out the drawn size of a picture. Both
// searches compare colours by squared distance, and the 256-colour one converts its candidates
// back to RGB to choose between them. The functions keep no state, so they can be called in any
// order.
constexpr std::array<std::uint8_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The VGA text colours in ANSI order (black, red, green, yellow, blue, magenta, cyan, white, then bright).
constexpr std::array<Rgb, 16> kBasic = {{{0, 0, 0},
                                         {170, 0, 0},
                                         {0, 170, 0},
                                         {170, 85, 0},
                                         {0, 0, 170},
                                         {170, 0, 170},
                                         {0, 170, 170},
                                         {170, 170, 170},
                                         {85, 85, 85},
                                         {255, 85, 85},
                                         {85, 255, 85},
                                         {255, 255, 85},
                                         {85, 85, 255},
                                         {255, 85, 255},
                                         {85, 255, 255},
                                         {255, 255, 255}}};

// No square root is taken, since only the order of distances matters; the largest, 3 * 255 * 255 =
// 195075, fits an int.
int distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// A tie keeps the lower level: 115 is 20 from both 95 and 135 and gives 95.
int nearest_level(std::uint8_t v) {
    int best = 0;
    for (int k = 1; k < 6; ++k)
        if (std::abs(kCubeLevels[static_cast<std::size_t>(k)] - v) <
            std::abs(kCubeLevels[static_cast<std::size_t>(best)] - v))
            best = k;
    return best;
}

bool holds(const char* text, const char* word) {
    return text != nullptr && std::strstr(text, word) != nullptr;
}

} // namespace

Colours colours_of(const char* colorterm, const char* term) {
    // COLORTERM must match exactly and is tested first, so it wins over TERM.
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return Colours::Direct;
    if (holds(term, "256color")) return Colours::Table256;
    return Colours::Basic16;
}

Rgb rgb_of_256(int n) {
    if (n < 16) return rgb_of_16(n);
    if (n >= 232) {
        // Greys run from 8 to 238; n above 255 is not checked here.
        const auto v = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return {v, v, v};
    }
    // The cube index is read as base-6 digits, red first: 196 gives 180, digits 5, 0, 0, so (255,
    // 0, 0).
    const int k = n - 16;
    return {kCubeLevels[static_cast<std::size_t>(k / 36)], kCubeLevels[static_cast<std::size_t>(k / 6 % 6)],
            kCubeLevels[static_cast<std::size_t>(k % 6)]};
}

Rgb rgb_of_16(int n) { return kBasic[static_cast<std::size_t>(std::clamp(n, 0, 15))]; }

int nearest_256(Rgb c) {
    const int cube = 16 + 36 * nearest_level(c.r) + 6 * nearest_level(c.g) + nearest_level(c.b);
    // The grey nearest the mean, against the cube's nearest colour.
    const int mean = (c.r + c.g + c.b) / 3;
    // Means 3 to 12 give the grey 8, 13 to 22 the grey 18; the clamp keeps a mean of 255 at 23
    // instead of 25.
    const int grey = 232 + std::clamp((mean - 3) / 10, 0, 23);
    // For (128, 128, 128) grey 244 is exact while cube colour 102 is 147 away; a tie goes to the
    // cube.
    return distance(c, rgb_of_256(grey)) < distance(c, rgb_of_256(cube)) ? grey : cube;
}

int nearest_16(Rgb c) {
    int best = 0;
    for (int k = 1; k < 16; ++k)
        if (distance(c, kBasic[static_cast<std::size_t>(k)]) <
            distance(c, kBasic[static_cast<std::size_t>(best)]))
            best = k;
    return best;
}

Fit fit_picture(int w, int h, int cols, int rows) {
    if (w <= 0 || h <= 0 || cols <= 0 || rows <= 0) return {};
    const long long across = cols;
    // The 64-bit type also carries the products below, which could overflow an int.
    const long long down = 2LL * rows;
    Fit f;
    // Full width when the picture is wider in proportion than the area, else full height.
    if (across * h <= down * w) {
        f.width = cols;
        // 640 x 200 in 80 x 25 cells gives 80 * 200 / 640 = 25 pixel rows; a very flat picture
        // would round down to 0 without the minimum.
        f.height = static_cast<int>(std::max(1LL, across * h / w));
    } else {
        f.height = static_cast<int>(down);
        f.width = static_cast<int>(std::max(1LL, down * w / h));
    }
    return f;
}

} // namespace con
