// Teletype rules of the screen model.
#include "console/screen.h"

#include <algorithm>
#include <string_view>

#include "console/cp437.h"

namespace con {

void Screen::control(std::uint8_t c) {
    switch (c) {
    case '\n': newline(); break;
    case '\r': x_ = 0; break;
    case '\b':
        if (x_ > 0) --x_;
        break;
    case '\t':
        // Blanks up to the next tab stop; at column 80 the blank wraps, and column 1 is a stop.
        do put(' ');
        while (x_ % 8 != 0);
        break;
    default: break; // BEL
    }
}

void Screen::write_text(const char* bytes, std::size_t n) {
    const std::string_view in(bytes, n);
    for (std::size_t i = 0; i < n;) {
        if (y_ == kRows - 1) stale_.reset(static_cast<std::size_t>(x_));
        char32_t cp = 0;
        const std::size_t used = text_char(in.substr(i), cp);
        if (cp == 0) {
            // ASCII, a control byte as its glyph, or a byte that starts no UTF-8 sequence
            put(static_cast<unsigned char>(in[i]));
            ++i;
            continue;
        }
        // A character that would not take exactly one column on a terminal would shift the row behind it.
        put(shows_in_one_cell(cp) ? typed_cell(cp) : typed_cell(U'\uFFFD'));
        i += used;
    }
}

void Screen::write_glyphs(const char* bytes, std::size_t n) {
    const bool note_stale = stale_.any();
    for (std::size_t i = 0; i < n; ++i) {
        if (note_stale && y_ == kRows - 1) stale_.reset(static_cast<std::size_t>(x_));
        put(static_cast<std::uint8_t>(bytes[i]));
    }
}

// Slower than write(): it notes each bottom-row cell written. Only the few lines after a full-screen view
// come this way. A tab's blanks need no note: a stale cell shows as a blank too.
void Screen::write_over_stale(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (y_ == kRows - 1 && !is_control_byte(c)) stale_.reset(static_cast<std::size_t>(x_));
        put_byte(c);
    }
}

void Screen::set_highlight(int y, int x_from, int x_to) {
    highlight_y_ = std::clamp(y, 1, kRows) - 1;
    highlight_from_ = std::clamp(x_from, 1, kCols) - 1;
    highlight_to_ = std::clamp(x_to, 1, kCols) - 1;
}

void Screen::set_focus(int y, int x_from, int x_to) {
    focus_y_ = std::clamp(y, 1, kRows) - 1;
    focus_from_ = std::clamp(std::min(x_from, x_to), 1, kCols) - 1;
    focus_to_ = std::clamp(std::max(x_from, x_to), 1, kCols) - 1;
}

void Screen::newline() {
    x_ = 0;
    if (y_ < kRows - 1) {
        ++y_;
        return;
    }
    scroll();
}

void Screen::scroll() {
    if (observer_ != nullptr) observer_->before_scroll(*this);
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_[kRows - 1].fill(' ');
    if (highlight_y_ >= 0) --highlight_y_;
    if (focus_y_ >= 0) --focus_y_;
    stale_.reset();
}

void Screen::clear() {
    if (observer_ != nullptr) observer_->before_clear(*this);
    blank_all();
    x_ = 0;
    y_ = 0;
    highlight_y_ = -1;
    focus_y_ = -1;
    stale_.reset();
}

void Screen::gotoxy(int x, int y) {
    x_ = std::clamp(x, 1, kCols) - 1;
    y_ = std::clamp(y, 1, kRows) - 1;
}

void Screen::reset() {
    blank_all();
    x_ = 0;
    y_ = kRows - 1;
    observer_ = nullptr;
    highlight_y_ = -1;
    focus_y_ = -1;
    stale_.reset();
}

int Screen::length(const Row& r) {
    int n = kCols;
    while (n > 0 && is_blank(r[static_cast<std::size_t>(n - 1)])) --n;
    return n;
}

int Screen::last_nonblank_row() const {
    for (int y = kRows; y > 0; --y) {
        if (length(row(y)) > 0) return y;
    }
    return 0;
}

} // namespace con
