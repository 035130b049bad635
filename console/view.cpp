// The view of a terminal smaller than the screen.
#include "console/view.h"

#include <algorithm>

#include "console/screen.h"

namespace con {

void View::reset(int cols, int rows) {
    cols_ = std::clamp(cols, 1, kCols);
    rows_ = std::clamp(rows, 1, kRows);
    pinned_ = rows_ < kRows ? std::min(2, rows_) : 0;
    top_ = pinned_ == 0 ? 1 : std::max(1, kScrolled - upper() + 1);
    left_ = 1;
}

void View::follow(const Screen& s) {
    if (!s.has_focus() || s.focus_y() > kScrolled) {
        left_ = 1;
        return;
    }
    if (pinned_ != 0 && upper() > 0) {
        const int y = s.focus_y();
        if (y < top_) top_ = y;
        if (y > top_ + upper() - 1) top_ = y - upper() + 1;
        top_ = std::clamp(top_, 1, std::max(1, kScrolled - upper() + 1));
    }
    // From the right-hand columns, left as far as the span's start needs; its end stays in view.
    const int widest = kCols - cols_ + 1;
    left_ = std::clamp(std::max(std::min(s.focus_from(), widest), s.focus_to() - cols_ + 1), 1, widest);
}

void View::shrink(const std::array<std::uint32_t, kCols>& row, std::array<std::uint32_t, kCols>& out) const {
    constexpr std::uint32_t kLine = 0xC4; // the border's horizontal line
    auto separates = [](std::uint32_t c) { return Screen::is_blank(c) || c == kLine; };
    out.fill(' ');
    int n = 0;
    for (int x = 0; x < kCols;) {
        const std::uint32_t c = row[static_cast<std::size_t>(x)];
        if (separates(c)) {
            // A run of separators: one cell of the run's first kind.
            while (x < kCols && separates(row[static_cast<std::size_t>(x)])) ++x;
            if (n >= cols_) break;
            out[static_cast<std::size_t>(n++)] = Screen::is_blank(c) ? ' ' : c;
            continue;
        }
        int end = x;
        while (end < kCols && !separates(row[static_cast<std::size_t>(end)])) ++end;
        if (n + (end - x) > cols_) break; // a word that does not fit whole is left out, and all behind it
        for (; x < end; ++x) out[static_cast<std::size_t>(n++)] = row[static_cast<std::size_t>(x)];
    }
}

int View::screen_row(int ty) const {
    if (pinned_ == 0) return ty + 1;
    if (ty < upper()) return top_ + ty;
    return kRows - (rows_ - ty) + 1;
}

int View::terminal_row(int y) const {
    if (pinned_ == 0) return y - 1;
    if (y > kScrolled) {
        const int ty = rows_ - (kRows - y) - 1;
        return ty >= upper() ? ty : -1;
    }
    return y >= top_ && y < top_ + upper() ? y - top_ : -1;
}

} // namespace con
