// The terminal renderer's picture: palette indices drawn over the full-screen view as half-block cells,
// scaled to fit the terminal above the bottom two rows, which stand at the terminal's bottom.
//
// A cell shows two pixels: U+2580 (the upper half block) in the upper pixel's colour on the lower one's; a
// transparent pixel is the terminal's own background (U+2584 when only the lower pixel shows, a blank when
// neither does). The picture is drawn whole when it is put up, after a resize and after a resume; the
// bottom rows are drawn whole at every frame.
#include <algorithm>
#include <array>

#include "console/render.h"
#include "console/sequences.h"

namespace con {
namespace {

// The most cells a picture takes, however large the terminal.
constexpr int kMaxCols = 400;
constexpr int kMaxRows = 200;
constexpr Cell kUpperHalf = 0xDF; // code page 437: U+2580
constexpr Cell kLowerHalf = 0xDC; // U+2584
// A colour as put_colours takes it: 24-bit ones with this bit set, table numbers as they are.
constexpr int kDirect = 1 << 24;

int colour_code(Colours mode, Rgb c) {
    switch (mode) {
    case Colours::Direct: return kDirect | c.r << 16 | c.g << 8 | c.b;
    case Colours::Table256: return nearest_256(c);
    case Colours::Basic16: return nearest_16(c);
    }
    return -1;
}

} // namespace

void TerminalRenderer::set_picture(const Picture* picture) {
    if (picture == picture_) return;
    const bool had = picture_ != nullptr;
    picture_ = picture;
    picture_drawn_ = false;
    if (full_ && had) {
        // The model's text comes back over a cleared view.
        sink_->put(seq::kAttributesOff);
        sink_->put(seq::kClearView);
        start_view();
    }
}

// The foreground and background colours of the cells that follow (-1: the terminal's own), sent only when
// they change.
void TerminalRenderer::put_colours(int fg, int bg) {
    if (fg == fg_ && bg == bg_) return;
    sink_->put(seq::kCsi);
    auto one = [&](int code, int base) {
        if (code < 0) {
            put_number(base + 9);
        } else if ((code & kDirect) != 0) {
            put_number(base + 8);
            sink_->put(";2;", 3);
            put_number(code >> 16 & 0xFF);
            sink_->put(";", 1);
            put_number(code >> 8 & 0xFF);
            sink_->put(";", 1);
            put_number(code & 0xFF);
        } else if (colours_ == Colours::Table256) {
            put_number(base + 8);
            sink_->put(";5;", 3);
            put_number(code);
        } else {
            put_number(code < 8 ? base + code : base + 60 + code - 8);
        }
    };
    one(fg, 30);
    sink_->put(";", 1);
    one(bg, 40);
    sink_->put("m", 1);
    fg_ = fg;
    bg_ = bg;
}

void TerminalRenderer::draw_picture() {
    const Picture& p = *picture_;
    const int area_rows = std::min(kMaxRows, rows_ - 2);
    const Fit f = fit_picture(p.width, p.height, std::min(kMaxCols, cols_), area_rows);
    if (f.width == 0 ||
        p.pixels.size() < static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
        return;
    std::array<int, 256> codes{};
    for (std::size_t k = 0; k < codes.size(); ++k) codes[k] = colour_code(colours_, p.palette[k]);
    auto colour = [&](int x, int y) {
        const std::size_t at =
            static_cast<std::size_t>(y * p.height / f.height) * static_cast<std::size_t>(p.width) +
            static_cast<std::size_t>(x * p.width / f.width);
        return !p.opaque.empty() && p.opaque[at] == 0 ? -1 : codes[p.pixels[at]];
    };
    fg_ = bg_ = -1;
    for (int cy = 0; 2 * cy < f.height; ++cy) {
        move_to(0, cy);
        for (int cx = 0; cx < f.width; ++cx) {
            const int upper = colour(cx, 2 * cy);
            const int lower = 2 * cy + 1 < f.height ? colour(cx, 2 * cy + 1) : -1;
            if (upper < 0 && lower >= 0) {
                put_colours(lower, -1);
                sink_->put((*glyphs_)[kLowerHalf]);
            } else {
                put_colours(upper, lower);
                sink_->put((*glyphs_)[upper < 0 ? Cell{' '} : kUpperHalf]);
            }
        }
        tx_ = f.width;
        put_colours(-1, -1);
    }
}

// Screen row y on terminal row ty, from its first column, as far as the terminal is wide.
void TerminalRenderer::draw_bottom_row(const Screen& s, int y, int ty) {
    Screen::Row shrunk;
    if (view_.shrinks(y)) view_.shrink(s.row(y), shrunk);
    const Screen::Row& row = view_.shrinks(y) ? shrunk : s.row(y);
    const int n = std::min(kCols, cols_);
    move_to(0, ty);
    for (int x = 0; x < n; ++x) {
        const Cell c = row[static_cast<std::size_t>(x)];
        sink_->put((*glyphs_)[c == 0 ? Cell{' '} : c]);
    }
    tx_ = n;
    if (n < cols_) sink_->put(seq::kEraseLineEnd);
}

void TerminalRenderer::draw_picture_frame(const Screen& s) {
    sink_->put(seq::kHideCursor);
    if (!picture_drawn_) {
        sink_->put(seq::kAttributesOff);
        sink_->put(seq::kClearView);
        tx_ = ty_ = 0;
        reverse_ = false;
        draw_picture();
        picture_drawn_ = true;
    }
    for (int y = kRows - 1; y <= kRows; ++y) {
        const int ty = rows_ - 1 - (kRows - y);
        if (ty >= 0) draw_bottom_row(s, y, ty);
    }
    move_to(std::clamp(s.x() - 1, 0, std::min(kCols, cols_) - 1), rows_ - 1);
    sink_->put(seq::kShowCursor);
    cursor_x_ = cursor_y_ = -1;
}

} // namespace con
