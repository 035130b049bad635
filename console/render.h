// Renderers: where the screen model goes. Each reads the model and writes bytes to a sink.
//
// - Transcript: standard output is not a terminal. Plain lines, no escape sequences, each row written once
//   when it leaves the screen (scroll, clear) and the final screen at the end.
// - Terminal: a terminal's current line follows row 25 until the first clear (line mode); from then on the
//   terminal's alternate screen shows the whole model by cursor addressing, redrawing only changed cells
//   (full mode), until the full-screen view is left and the user's own screen comes back.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/picture.h"
#include "console/screen.h"
#include "console/view.h"

namespace con {

// The bytes that show one cell on the terminal: at most one UTF-8 character.
struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t len = 0;
    std::string_view view() const { return {bytes.data(), len}; }
};

// A byte sink: a file descriptor behind a fixed buffer, or a string (tests). Once a write fails (a closed
// pipe, a closed descriptor, a full disk) the sink drops everything quietly, so the program finishes its
// work.
class Sink {
public:
    constexpr Sink() = default;
    void attach_fd(int fd);
    void attach_string(std::string* s);
    void detach();

    void put(const char* p, std::size_t n) {
        if (str_ != nullptr) {
            str_->append(p, n);
            return;
        }
        if (n > buf_.size() - len_) {
            flush();
            if (n > buf_.size()) {
                write_out(p, n);
                return;
            }
        }
        std::memcpy(buf_.data() + len_, p, n);
        len_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    void put(const Glyph& g) { put(g.bytes.data(), g.len); }
    void flush();
    bool dead() const { return dead_; }
    int fd() const { return fd_; }

private:
    void write_out(const char* p, std::size_t n);

    int fd_ = -1;
    std::string* str_ = nullptr;
    bool dead_ = false;
    std::size_t len_ = 0;
    std::array<char, 1 << 16> buf_{};
};

// How each cell goes out: UTF-8 of its glyph, or the byte itself for a CP437 terminal. Bytes that would act
// as controls on such a terminal (0x00 to 0x1F, 0x7F) go out as a stand-in instead, and so does a character
// of typed text that code page 437 cannot show.
class Glyphs {
public:
    enum class Encoding { Utf8, Cp437 };
    constexpr Glyphs() = default;
    void set(Encoding e);
    Encoding encoding() const { return encoding_; }
    Glyph operator[](Cell c) const { return is_typed(c) ? typed(typed_codepoint(c)) : table_[c & 0xFF]; }

private:
    Glyph typed(char32_t cp) const;

    Encoding encoding_ = Encoding::Utf8;
    std::array<Glyph, 256> table_{};
};

class Renderer : public ScreenObserver {
public:
    // Bring the sink up to date with the model (lazy renderers draw here).
    virtual void refresh(const Screen& s) = 0;
    // The program ends: write the final screen, leave the terminal with the prompt below it.
    virtual void finish(const Screen& s) = 0;
    // The terminal has a new size.
    virtual void resize(int cols, int rows) {
        (void)cols;
        (void)rows;
    }

protected:
    ~Renderer() = default;
};

class TranscriptRenderer final : public Renderer {
public:
    constexpr TranscriptRenderer() = default;
    void attach(Sink* sink, const Glyphs* glyphs);

    void before_scroll(const Screen& s) override { emit(s.row(1)); }
    void before_clear(const Screen& s) override { emit_screen(s); }
    void refresh(const Screen&) override {}
    void finish(const Screen& s) override { emit_screen(s); }

private:
    void emit(const Screen::Row& r);
    void emit_screen(const Screen& s);

    Sink* sink_ = nullptr;
    const Glyphs* glyphs_ = nullptr;
    bool started_ = false; // blank lines before the first text are not written
};

class TerminalRenderer final : public Renderer {
public:
    constexpr TerminalRenderer() = default;
    void attach(Sink* sink, const Glyphs* glyphs, int cols, int rows);

    void before_scroll(const Screen& s) override;
    void before_clear(const Screen& s) override;
    void refresh(const Screen& s) override;
    void finish(const Screen& s) override;
    void resize(int cols, int rows) override;

    // The full-screen view ends: the user's own screen comes back, and the terminal's current line follows
    // row 25 again from a fresh line. The model's bottom row should be marked stale first.
    void leave_full_screen();
    // The job was stopped (the signal handler left the full-screen view) and has been continued: take the
    // view again, at the terminal's size now, and draw it whole.
    void resume(int cols, int rows);

    bool full_screen() const { return full_; }
    // A picture drawn over the full-screen view (render_picture.cpp), or null; the colours it is drawn in.
    void set_picture(const Picture* picture);
    void set_colours(Colours c) { colours_ = c; }
    // How many of rows 1 to 23 the terminal shows (View).
    int rows_in_view() const { return rows_ >= kRows ? kRows - 2 : rows_ - std::min(2, rows_); }
    // What a signal handler should write to leave the terminal usable (attributes off, cursor shown, the
    // user's own screen back); empty in line mode.
    std::string_view exit_sequence() const;

private:
    // A cell as the terminal shows it: the model's cell, and kReverse when it is in reverse video (a bit that
    // neither a code page 437 byte nor a typed character uses).
    using Shown = Cell;
    static constexpr Shown kReverse = 0x40000000u;
    static_assert((kReverse & kTypedCell) == 0 && kReverse > 0x10FFFF);

    void draw_line(const Screen& s, int limit);
    void draw_frame(const Screen& s);
    bool draw_row(const Screen& s, int ty, bool drawn);
    void enter_full_screen(const Screen& s);
    void start_view();
    void move_to(int col, int row);
    void put_cell(Shown c);
    void put_number(int n);
    void draw_picture_frame(const Screen& s);
    void draw_picture();
    void draw_bottom_row(const Screen& s, int y, int ty);
    void put_colours(int fg, int bg);

    Sink* sink_ = nullptr;
    const Glyphs* glyphs_ = nullptr;
    int cols_ = kCols;
    int rows_ = kRows;
    bool full_ = false;

    // Line mode: what the terminal's current line shows, and the terminal cursor's column on it (from 0).
    Screen::Row line_{};
    int line_col_ = 0;

    // Full mode: the cells the terminal shows by terminal row, the terminal cursor (from 0; -1 unknown), the
    // model cursor last shown, and whether reverse video is on.
    std::array<std::array<Shown, kCols>, kRows> shown_{};
    int tx_ = -1;
    int ty_ = -1;
    int cursor_x_ = -1;
    int cursor_y_ = -1;
    bool reverse_ = false;
    View view_; // which rows and columns a smaller terminal shows

    // The picture over the view, whether the terminal shows it now, the colours it is drawn in, and the
    // colours last sent (-1 for the terminal's own).
    const Picture* picture_ = nullptr;
    bool picture_drawn_ = false;
    Colours colours_ = Colours::Basic16;
    int fg_ = -1;
    int bg_ = -1;
};

} // namespace con
