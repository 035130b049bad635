// A PNG's colours onto a palette: exact colours by a table, the rest by the nearest (squared RGB distance),
// each distinct colour looked up once through a small direct-mapped cache.
#include <algorithm>
#include <array>
#include <memory>

#include "content/png.h"

namespace content {
namespace {

class Nearest {
public:
    explicit Nearest(const Palette& p) : p_(p) {}

    // The index of `rgb` (0xRRGGBB) in the palette; `exact` says whether it is the colour itself.
    std::uint8_t find(std::uint32_t rgb, bool& exact) {
        Slot& slot = cache_[(rgb * 2654435761u) >> 20];
        if (slot.filled && slot.rgb == rgb) {
            exact = slot.exact;
            return slot.index;
        }
        std::uint32_t best = ~0u;
        std::uint8_t index = 0;
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
                  b = static_cast<int>(rgb & 0xFF);
        for (std::size_t k = 0; k < 256 && best != 0; ++k) {
            const int dr = r - p_.rgb[3 * k], dg = g - p_.rgb[3 * k + 1], db = b - p_.rgb[3 * k + 2];
            const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                index = static_cast<std::uint8_t>(k);
            }
        }
        slot = {true, best == 0, index, rgb};
        exact = best == 0;
        return index;
    }

private:
    struct Slot {
        bool filled = false, exact = false;
        std::uint8_t index = 0;
        std::uint32_t rgb = 0;
    };
    const Palette& p_;
    std::array<Slot, 4096> cache_{};
};

std::uint32_t rgb_at(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

// For an indexed PNG: the palette index each of its indices becomes, and whether that moved its colour.
bool map_indices(const PngImage& png, const Palette& palette, std::array<std::uint8_t, 256>& to,
                 std::array<bool, 256>& moved) {
    std::array<bool, 256> used{};
    for (const std::uint8_t v : png.index) used[v] = true;
    bool same = true;
    for (unsigned k = 0; k < png.palette_size; ++k)
        if (used[k] && png.alpha[k] >= 128)
            for (unsigned c = 0; c < 3; ++c) same = same && png.palette[3 * k + c] == palette.rgb[3 * k + c];
    Nearest nearest(palette);
    for (unsigned k = 0; k < 256; ++k) {
        to[k] = static_cast<std::uint8_t>(k);
        moved[k] = false;
        if (same || !used[k]) continue;
        bool exact = false;
        to[k] = nearest.find(rgb_at(png.palette.data() + 3 * static_cast<std::size_t>(k)), exact);
        moved[k] = !exact;
    }
    return same;
}

// An indexed PNG's pixels: see-through by its tRNS, the rest by their index in `palette`. Written for speed:
// B takes every unchanged picture of an archive through it.
void quantise_indices(const PngImage& png, const Palette& palette, Picture& out, Quantised& report) {
    std::array<std::uint8_t, 256> to{};
    std::array<bool, 256> moved{};
    // The PNG's own palette (X's files, read back): every index stays, nothing to look up.
    const bool own = std::equal(
        png.palette.begin(), png.palette.begin() + 3 * std::ptrdiff_t{png.palette_size}, palette.rgb.begin());
    if (own) {
        for (unsigned k = 0; k < 256; ++k) to[k] = static_cast<std::uint8_t>(k);
        report.same_palette = true;
    } else {
        report.same_palette = map_indices(png, palette, to, moved);
    }
    std::array<std::uint8_t, 256> drawn{};
    bool any_clear = false;
    for (unsigned k = 0; k < 256; ++k) {
        drawn[k] = png.alpha[k] >= 128 ? 1 : 0;
        any_clear = any_clear || drawn[k] == 0;
    }
    const std::size_t pixels = out.index.size();
    unsigned clear = 0;
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < pixels; ++k) {
        const std::uint8_t v = png.index[k], d = any_clear ? drawn[v] : 1;
        out.opaque[k] = d;
        out.index[k] = d != 0 ? to[v] : 0;
        count += d & static_cast<unsigned>(moved[v]);
        clear |= d ^ 1u;
    }
    report.moved = count;
    if (clear == 0) out.opaque.clear();
}

} // namespace

void quantise(const PngImage& png, const Palette& palette, Picture& out, Quantised& report) {
    out.width = png.width;
    out.height = png.height;
    out.has_offsets = png.has_grab;
    out.left = png.grab_x;
    out.top = png.grab_y;
    out.transparent_index = -1;
    out.has_palette = false;
    const std::size_t pixels = static_cast<std::size_t>(png.width) * png.height;
    out.index.resize(pixels);
    out.opaque.resize(pixels);
    report = Quantised{};
    if (png.indexed) {
        quantise_indices(png, palette, out, report);
        return;
    }
    bool any_clear = false;
    auto nearest = std::make_unique<Nearest>(palette);
    for (std::size_t k = 0; k < pixels; ++k) {
        const std::uint8_t* p = png.rgba.data() + 4 * k;
        out.opaque[k] = p[3] >= 128 ? 1 : 0;
        any_clear = any_clear || out.opaque[k] == 0;
        if (out.opaque[k] == 0) {
            out.index[k] = 0;
            continue;
        }
        bool exact = false;
        out.index[k] = nearest->find(rgb_at(p), exact);
        report.moved += exact ? 0 : 1;
    }
    if (!any_clear) out.opaque.clear();
}

} // namespace content
