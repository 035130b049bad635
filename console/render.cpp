// The transcript and terminal renderers.
#include "console/render.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "console/cp437.h"

namespace con {
namespace {

constexpr Cell norm(Cell c) { return c == 0 ? ' ' : c; }

// Integers for control sequences, without the formatter.
std::size_t format_number(int n, char* out) {
    char tmp[12];
    std::size_t len = 0;
    unsigned v = n < 0 ? 0U : static_cast<unsigned>(n);
    do {
        tmp[len++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && len < sizeof tmp);
    for (std::size_t i = 0; i < len; ++i) out[i] = tmp[len - 1 - i];
    return len;
}

} // namespace

// ---- Sink ----

void Sink::attach_fd(int fd) {
    fd_ = fd;
    str_ = nullptr;
    dead_ = false;
    len_ = 0;
}

void Sink::attach_string(std::string* s) {
    fd_ = -1;
    str_ = s;
    dead_ = false;
    len_ = 0;
}

void Sink::detach() {
    fd_ = -1;
    str_ = nullptr;
    len_ = 0;
}

void Sink::flush() {
    if (len_ == 0) return;
    const std::size_t n = len_;
    len_ = 0;
    write_out(buf_.data(), n);
}

void Sink::write_out(const char* p, std::size_t n) {
    if (dead_ || fd_ < 0) return;
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor that is full: wait until it drains.
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, -1) >= 0 && (pfd.revents & POLLOUT) != 0) continue;
        }
        // The reader has gone (EPIPE), the descriptor is closed (EBADF), the disk is full: stop writing.
        dead_ = true;
        return;
    }
}

// ---- Glyphs ----

void Glyphs::set(Encoding e) {
    encoding_ = e;
    for (int b = 0; b < 256; ++b) {
        Glyph& en = table_[static_cast<std::size_t>(b)];
        const auto byte = static_cast<std::uint8_t>(b);
        if (e == Encoding::Utf8) {
            const std::string_view u = cp437_utf8(byte);
            std::copy(u.begin(), u.end(), en.bytes.begin());
            en.len = static_cast<std::uint8_t>(u.size());
            continue;
        }
        // A CP437 terminal still obeys C0 controls and DEL, so those glyphs cannot be sent as bytes.
        if (byte == 0) en.bytes[0] = ' ';
        else if (byte < 0x20 || byte == 0x7F) en.bytes[0] = '?';
        else en.bytes[0] = static_cast<char>(byte);
        en.len = 1;
    }
}

Glyph Glyphs::typed(char32_t cp) const {
    Glyph g;
    if (encoding_ == Encoding::Utf8) {
        g.len = static_cast<std::uint8_t>(utf8_encode(cp, g.bytes.data()));
        return g;
    }
    const int b = cp437_from_codepoint(cp);
    g.bytes[0] = b >= 0x20 && b != 0x7F ? static_cast<char>(b) : '?';
    g.len = 1;
    return g;
}

// ---- Transcript ----

void TranscriptRenderer::attach(Sink* sink, const Glyphs* glyphs) {
    sink_ = sink;
    glyphs_ = glyphs;
    started_ = false;
}

void TranscriptRenderer::emit(const Screen::Row& r) {
    const int len = Screen::length(r);
    if (len == 0 && !started_) return;
    started_ = true;
    // One row is at most 80 glyphs of 4 bytes and the newline.
    std::array<char, kCols * 4 + 1> line;
    std::size_t n = 0;
    for (int x = 0; x < len; ++x) {
        const Glyph g = (*glyphs_)[r[static_cast<std::size_t>(x)]];
        for (char c : g.view()) line[n++] = c;
    }
    line[n++] = '\n';
    sink_->put(line.data(), n);
}

void TranscriptRenderer::emit_screen(const Screen& s) {
    const int last = s.last_nonblank_row();
    for (int y = 1; y <= last; ++y) emit(s.row(y));
}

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
    exit_seq_len_ = 0;
}

// Brings the terminal's current line to the row's first `limit` cells, sending only what differs from
// what the line shows now.
void TerminalRenderer::draw_line(const Screen::Row& r, int limit) {
    const int new_len = std::min(Screen::length(r), limit);
    const int old_len = Screen::length(line_);
    const int end = std::max(new_len, old_len);
    auto target = [&](int x) -> Cell {
        return x < new_len ? norm(r[static_cast<std::size_t>(x)]) : ' ';
    };
    int d = 0;
    while (d < end && target(d) == line_[static_cast<std::size_t>(d)]) ++d;
    if (d == end) return;

    int from = d;
    if (d >= line_col_) {
        from = line_col_;  // the cells between are the same: rewriting them is the shortest move
    } else if (d == 0) {
        sink_->put("\r", 1);
    } else {
        sink_->put("\r\x1b[", 3);
        put_number(d);
        sink_->put("C", 1);
    }
    for (int x = from; x < new_len; ++x) sink_->put((*glyphs_)[target(x)]);
    line_col_ = std::max(from, new_len);
    if (new_len < old_len) sink_->put("\x1b[K", 3);
    for (int x = 0; x < end; ++x) line_[static_cast<std::size_t>(x)] = target(x);
}

void TerminalRenderer::before_scroll(const Screen& s) {
    if (full_) return;  // the next frame shows the moved rows
    // The row leaves as a line of the terminal, whole even where the terminal is narrower.
    draw_line(s.row(kRows), kCols);
    sink_->put("\n", 1);
    line_.fill(' ');
    line_col_ = 0;
}

void TerminalRenderer::before_clear(const Screen&) {
    if (!full_) enter_full_screen();
}

void TerminalRenderer::enter_full_screen() {
    full_ = true;
    sink_->put("\x1b[H\x1b[2J");
    for (auto& r : shown_) r.fill(' ');
    tx_ = ty_ = 0;
    cursor_x_ = cursor_y_ = -1;
    update_exit_sequence();
}

void TerminalRenderer::refresh(const Screen& s) {
    if (full_) draw_frame(s);
    else draw_line(s.row(kRows), std::min(kCols, cols_));
}

void TerminalRenderer::move_to(int col, int row) {
    if (col == tx_ && row == ty_) return;
    sink_->put("\x1b[", 2);
    put_number(row + 1);
    sink_->put(";", 1);
    put_number(col + 1);
    sink_->put("H", 1);
    tx_ = col;
    ty_ = row;
}

void TerminalRenderer::put_number(int n) {
    char buf[12];
    sink_->put(buf, format_number(n, buf));
}

void TerminalRenderer::draw_frame(const Screen& s) {
    const int vis_rows = std::min(kRows, rows_);
    const int vis_cols = std::min(kCols, cols_);
    bool drawn = false;
    for (int y = 0; y < vis_rows; ++y) {
        const Screen::Row& row = s.row(y + 1);
        Screen::Row& shown = shown_[static_cast<std::size_t>(y)];
        for (int x = 0; x < vis_cols; ++x) {
            const Cell c = norm(row[static_cast<std::size_t>(x)]);
            if (c == shown[static_cast<std::size_t>(x)]) continue;
            if (!drawn) {
                sink_->put("\x1b[?25l", 6);
                drawn = true;
            }
            // A short gap of unchanged cells is cheaper to rewrite than to jump over.
            if (ty_ == y && tx_ >= 0 && tx_ < x && x - tx_ <= 4) {
                for (int g = tx_; g < x; ++g) sink_->put((*glyphs_)[shown[static_cast<std::size_t>(g)]]);
                tx_ = x;
            }
            move_to(x, y);
            sink_->put((*glyphs_)[c]);
            shown[static_cast<std::size_t>(x)] = c;
            tx_ = x + 1;  // at the right margin this is the pending-wrap position: the next move jumps
        }
    }
    const int cx = std::min(s.x(), vis_cols) - 1;
    const int cy = std::min(s.y(), vis_rows) - 1;
    if (!drawn && cx == cursor_x_ && cy == cursor_y_) return;
    move_to(cx, cy);
    if (drawn) sink_->put("\x1b[?25h", 6);
    cursor_x_ = cx;
    cursor_y_ = cy;
}

void TerminalRenderer::finish(const Screen& s) {
    if (!full_) {
        draw_line(s.row(kRows), kCols);
        if (Screen::length(line_) > 0 || line_col_ > 0) sink_->put("\n", 1);
        line_.fill(' ');
        line_col_ = 0;
        return;
    }
    draw_frame(s);
    // The prompt goes on the line below the last text the screen shows.
    const int vis_rows = std::min(kRows, rows_);
    int last = 0;
    for (int y = 1; y <= vis_rows; ++y) {
        if (Screen::length(shown_[static_cast<std::size_t>(y - 1)]) > 0) last = y;
    }
    if (last < rows_) {
        move_to(0, last);
    } else {
        move_to(0, rows_ - 1);
        sink_->put("\n", 1);
    }
    sink_->put("\x1b[?25h", 6);
    full_ = false;
    exit_seq_len_ = 0;
}

void TerminalRenderer::resize(int cols, int rows) {
    cols_ = cols > 0 ? cols : kCols;
    rows_ = rows > 0 ? rows : kRows;
    if (!full_) return;
    // The terminal may have reflowed or cut what it showed: start from a cleared terminal.
    sink_->put("\x1b[H\x1b[2J");
    for (auto& r : shown_) r.fill(' ');
    tx_ = ty_ = 0;
    cursor_x_ = cursor_y_ = -1;
    update_exit_sequence();
}

void TerminalRenderer::update_exit_sequence() {
    // Cursor shown, and on a fresh line below the screen (scrolling when the terminal has no row to spare).
    std::size_t n = 0;
    auto add = [&](std::string_view s) {
        for (char c : s) exit_seq_[n++] = c;
    };
    char num[12];
    add("\x1b[?25h\x1b[");
    add(std::string_view(num, format_number(std::min(kRows + 1, rows_), num)));
    add(";1H");
    if (rows_ <= kRows) add("\n");
    exit_seq_len_ = n;
}

} // namespace con
