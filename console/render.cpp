// The terminal renderer.
//
// It sends only these escape sequences (ESC is 0x1B, CSI is ESC [, n a decimal number):
//
// clang-format off
//   CR, LF                  line mode: back to the current line's start; a row that scrolls off
//   CSI n C                 line mode: cursor n columns right, to the first cell that changed
//   CSI K                   line mode: erase to the end of the line, after a shorter text
//   CSI ? 1049 h            full mode begins: the alternate screen, the cursor saved for the way back
//   CSI ? 1049 l            full mode ends: the user's own screen and its cursor back
//   CSI H, CSI 2 J          cursor to the top left, erase the screen (entering, resizing, leaving full mode)
//   CSI row ; col H         full mode: cursor to a cell
//   CSI ? 25 l, CSI ? 25 h  hide the cursor while a frame is drawn, show it again
//   CSI 7 m, CSI m          reverse video on (the highlight), all attributes off
//   CSI 38;2;r;g;b;48;2;r;g;b m, CSI 38;5;n;48;5;n m, CSI 3n;4n m (and 9n, 10n), CSI 39 m, CSI 49 m
//                           a picture's colours: 24-bit, of the 256-colour table, of the 16; the default
// clang-format on
//
// and the glyphs of the cells, as UTF-8 or as code page 437 bytes that are no controls. The signal handlers
// write the renderer's exit sequence, made of the same sequences. The transcript (transcript.cpp) sends no
// escape sequence at all.
#include "console/render.h"

#include <algorithm>

#include "console/decimal.h"
#include "console/sequences.h"

namespace con {
namespace {

constexpr Cell norm(Cell c) { return c == 0 ? ' ' : c; }

} // namespace

// ---- Terminal ----

void TerminalRenderer::attach(Sink* sink, const Glyphs* glyphs, int cols, int rows) {
    sink_ = sink;
    glyphs_ = glyphs;
    cols_ = cols > 0 ? cols : kCols;
    rows_ = rows > 0 ? rows : kRows;
    full_ = false;
    line_.fill(' ');
    line_col_ = 0;
    tx_ = ty_ = cursor_x_ = cursor_y_ = -1;
    reverse_ = false;
    picture_ = nullptr;
    picture_drawn_ = false;
}

// Brings the terminal's current line to the first `limit` cells of the model's bottom row, sending only what
// differs from what the line shows now. Stale cells show as blanks.
void TerminalRenderer::draw_line(const Screen& s, int limit) {
    const Screen::Row& r = s.row(kRows);
    const bool any_stale = s.bottom_row_any_stale();
    int new_len = std::min(Screen::length(r), limit);
    if (any_stale) {
        while (new_len > 0 &&
               (s.stale(new_len) || Screen::is_blank(r[static_cast<std::size_t>(new_len - 1)])))
            --new_len;
    }
    const int old_len = Screen::length(line_);
    const int end = std::max(new_len, old_len);
    auto target = [&](int x) -> Cell {
        if (x >= new_len || (any_stale && s.stale(x + 1))) return ' ';
        return norm(r[static_cast<std::size_t>(x)]);
    };
    int d = 0;
    while (d < end && target(d) == line_[static_cast<std::size_t>(d)]) ++d;
    if (d == end) return;

    int from = d;
    if (d >= line_col_) {
        from = line_col_; // the cells between are the same: rewriting them is the shortest move
    } else if (d == 0) {
        sink_->put("\r", 1);
    } else {
        sink_->put("\r", 1);
        sink_->put(seq::kCsi);
        put_number(d);
        sink_->put("C", 1);
    }
    for (int x = from; x < new_len; ++x) sink_->put((*glyphs_)[target(x)]);
    line_col_ = std::max(from, new_len);
    if (new_len < old_len) sink_->put(seq::kEraseLineEnd);
    for (int x = 0; x < end; ++x) line_[static_cast<std::size_t>(x)] = target(x);
}

void TerminalRenderer::before_scroll(const Screen& s) {
    if (full_) return; // the next frame shows the moved rows
    // What the full-screen view left on its message line goes with the view, without a line of its own.
    if (s.bottom_row_all_stale()) return;
    // The row leaves as a line of the terminal, whole even where the terminal is narrower.
    draw_line(s, kCols);
    sink_->put("\n", 1);
    line_.fill(' ');
    line_col_ = 0;
}

void TerminalRenderer::before_clear(const Screen& s) {
    if (!full_) enter_full_screen(s);
}

void TerminalRenderer::enter_full_screen(const Screen& s) {
    // The terminal keeps the cursor for the user's screen to go on from afterwards: a fresh line.
    draw_line(s, kCols);
    if (Screen::length(line_) > 0)
        sink_->put("\n", 1);
    else if (line_col_ > 0)
        sink_->put("\r", 1);
    line_.fill(' ');
    line_col_ = 0;
    full_ = true;
    sink_->put(seq::kEnterView);
    start_view();
}

// The terminal shows a cleared screen with the cursor at the top left, attributes off.
void TerminalRenderer::start_view() {
    view_.reset(cols_, rows_);
    for (auto& r : shown_) r.fill(' ');
    tx_ = ty_ = 0;
    cursor_x_ = cursor_y_ = -1;
    reverse_ = false;
    picture_drawn_ = false;
}

void TerminalRenderer::leave_full_screen() {
    if (!full_) return;
    sink_->put(seq::kLeaveView);
    full_ = false;
    line_.fill(' ');
    line_col_ = 0;
}

void TerminalRenderer::resume(int cols, int rows) {
    cols_ = cols > 0 ? cols : kCols;
    rows_ = rows > 0 ? rows : kRows;
    if (!full_) return;
    sink_->put(seq::kEnterView);
    start_view();
}

std::string_view TerminalRenderer::exit_sequence() const {
    return full_ ? seq::kLeaveView : std::string_view{};
}

void TerminalRenderer::refresh(const Screen& s) {
    if (full_ && picture_ != nullptr)
        draw_picture_frame(s);
    else if (full_)
        draw_frame(s);
    else
        draw_line(s, std::min(kCols, cols_));
}

void TerminalRenderer::move_to(int col, int row) {
    if (col == tx_ && row == ty_) return;
    sink_->put(seq::kCsi);
    put_number(row + 1);
    sink_->put(";", 1);
    put_number(col + 1);
    sink_->put("H", 1);
    tx_ = col;
    ty_ = row;
}

void TerminalRenderer::put_number(int n) {
    char buf[kDecimalRoom];
    const char* end = put_decimal(buf, n < 0 ? 0U : static_cast<std::uint32_t>(n));
    sink_->put(buf, static_cast<std::size_t>(end - buf));
}

void TerminalRenderer::put_cell(Shown c) {
    const bool reverse = (c & kReverse) != 0;
    if (reverse != reverse_) {
        sink_->put(reverse ? seq::kReverseOn : seq::kAttributesOff);
        reverse_ = reverse;
    }
    sink_->put((*glyphs_)[c & ~kReverse]);
}

// One terminal row of the frame: every cell that differs from what the terminal shows is written. Hides the
// cursor before the first cell of the frame (`drawn` says whether that has happened) and gives `drawn` back.
bool TerminalRenderer::draw_row(const Screen& s, int ty, bool drawn) {
    const int y = view_.screen_row(ty);
    const int left = view_.left(y);
    Screen::Row shrunk;
    if (view_.shrinks(y)) view_.shrink(s.row(y), shrunk);
    const Screen::Row& row = view_.shrinks(y) ? shrunk : s.row(y);
    auto& shown = shown_[static_cast<std::size_t>(ty)];
    for (int tx = 0; tx < view_.cols(); ++tx) {
        const int x = left + tx; // the screen's column, from 1
        Shown c = norm(row[static_cast<std::size_t>(x - 1)]);
        if (s.highlighted(x, y) && !view_.shrinks(y)) c |= kReverse;
        if (c == shown[static_cast<std::size_t>(tx)]) continue;
        if (!drawn) {
            sink_->put(seq::kHideCursor);
            drawn = true;
        }
        // A short gap of unchanged cells is cheaper to rewrite than to jump over.
        if (ty_ == ty && tx_ >= 0 && tx_ < tx && tx - tx_ <= 4) {
            for (int g = tx_; g < tx; ++g) put_cell(shown[static_cast<std::size_t>(g)]);
            tx_ = tx;
        }
        move_to(tx, ty);
        put_cell(c);
        shown[static_cast<std::size_t>(tx)] = c;
        tx_ = tx + 1; // at the right margin this is the pending-wrap position: the next move jumps
    }
    return drawn;
}

void TerminalRenderer::draw_frame(const Screen& s) {
    view_.follow(s);
    bool drawn = false;
    for (int ty = 0; ty < view_.rows(); ++ty) drawn = draw_row(s, ty, drawn);
    // Attributes go off at the end of every frame, so that a clear or a signal's exit never paints with them.
    if (reverse_) {
        sink_->put(seq::kAttributesOff);
        reverse_ = false;
    }
    // The cursor where the screen has it, or the nearest cell in view.
    int cy = view_.terminal_row(s.y());
    if (cy < 0) cy = s.y() > view_.screen_row(0) ? view_.rows() - 1 : 0;
    const int cx = std::clamp(s.x() - view_.left(s.y()), 0, view_.cols() - 1);
    if (!drawn && cx == cursor_x_ && cy == cursor_y_) return;
    move_to(cx, cy);
    if (drawn) sink_->put(seq::kShowCursor);
    cursor_x_ = cx;
    cursor_y_ = cy;
}

void TerminalRenderer::finish(const Screen& s) {
    if (!full_) {
        draw_line(s, kCols);
        if (Screen::length(line_) > 0 || line_col_ > 0) sink_->put("\n", 1);
        line_.fill(' ');
        line_col_ = 0;
        return;
    }
    // The program ends inside the full-screen view (the exit operation, an assertion report): the user's
    // screen comes back and the final screen follows on it as lines, so that no report is lost.
    leave_full_screen();
    int first = 1;
    const int last = s.last_nonblank_row();
    while (first <= last && Screen::length(s.row(first)) == 0) ++first;
    for (int y = first; y <= last; ++y) {
        const Screen::Row& r = s.row(y);
        const int len = Screen::length(r);
        for (int x = 0; x < len; ++x) sink_->put((*glyphs_)[norm(r[static_cast<std::size_t>(x)])]);
        sink_->put("\n", 1);
    }
}

void TerminalRenderer::resize(int cols, int rows) {
    cols_ = cols > 0 ? cols : kCols;
    rows_ = rows > 0 ? rows : kRows;
    if (!full_) return;
    // The terminal may have reflowed or cut what it showed: start from a cleared view.
    sink_->put(seq::kClearView);
    start_view();
}

} // namespace con
