// The 80 x 25 screen as plain data: code page 437 cells and a cursor, with the DOS teletype rules.
//
// No I/O here. A renderer that must see rows before they leave the screen registers as the observer.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "console/console.h"

namespace con {

class Screen;

// Told before a row leaves the screen, so a renderer can still read it.
class ScreenObserver {
public:
    virtual void before_scroll(const Screen& s) = 0;
    virtual void before_clear(const Screen& s) = 0;

protected:
    ~ScreenObserver() = default;
};

// One cell: a code page 437 byte (0 to 255), or a character of the user's own text (typed_cell).
using Cell = std::uint32_t;
inline constexpr Cell kTypedCell = 0x80000000u;
constexpr Cell typed_cell(char32_t cp) { return kTypedCell | static_cast<Cell>(cp); }
constexpr bool is_typed(Cell c) { return (c & kTypedCell) != 0; }
constexpr char32_t typed_codepoint(Cell c) { return static_cast<char32_t>(c & ~kTypedCell); }

class Screen {
public:
    using Row = std::array<Cell, kCols>;

    constexpr Screen() { blank_all(); }

    // Teletype output at the cursor.
    void write(const char* bytes, std::size_t n) {
        if (stale_.any()) {
            write_over_stale(bytes, n);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) put_byte(static_cast<std::uint8_t>(bytes[i]));
    }
    // Text of the user's or the host's own (a path as typed, a system's reason), in UTF-8: each well-formed
    // sequence fills one cell with its character. Every byte shows as a glyph; none acts as a control.
    void write_text(const char* bytes, std::size_t n);
    // Bytes of a stored name: each shows its code page 437 glyph, a control byte too, so that no name can
    // move the cursor over the text around it.
    void write_glyphs(const char* bytes, std::size_t n);

    void clear();
    // Row y (from 1) takes these cells; the cursor stays.
    void set_row(int y, const Row& cells) {
        cells_[static_cast<std::size_t>(std::clamp(y, 1, kRows) - 1)] = cells;
    }
    // Column x, row y, counted from 1; clipped to the screen.
    void gotoxy(int x, int y);
    // Blank screen, cursor at column 1 of row 25, no observer.
    void reset();
    void set_observer(ScreenObserver* o) { observer_ = o; }

    // The span of one row that a terminal shows in reverse video (the browser's highlight). Only the terminal
    // renderer honours it; the cells keep their text. It moves with its row when the screen scrolls, and a
    // clear removes it. Columns and row from 1, clipped to the screen.
    void set_highlight(int y, int x_from, int x_to);
    void clear_highlight() { highlight_y_ = -1; }

    // The span of one row that a terminal smaller than the screen keeps in view (the highlighted entry's
    // name and mark). Only the terminal renderer reads it. It moves with its row when the screen scrolls,
    // and a clear removes it. Columns and row from 1, clipped to the screen.
    void set_focus(int y, int x_from, int x_to);
    bool has_focus() const { return focus_y_ >= 0; }
    int focus_y() const { return focus_y_ + 1; }
    int focus_from() const { return focus_from_ + 1; }
    int focus_to() const { return focus_to_ + 1; }
    bool highlighted(int x, int y) const {
        return y - 1 == highlight_y_ && x - 1 >= highlight_from_ && x - 1 <= highlight_to_;
    }

    // From now on the bottom row's cells count as stale until they are written again; a scroll or a clear
    // ends it. A terminal that has put the full-screen view away shows stale cells as blanks, so that what
    // the view left on its message line never reaches the user's own screen. Column from 1.
    void mark_bottom_row_stale() { stale_.set(); }
    bool stale(int x) const { return stale_.test(static_cast<std::size_t>(x - 1)); }
    bool bottom_row_all_stale() const { return stale_.all(); }
    bool bottom_row_any_stale() const { return stale_.any(); }

    int x() const { return x_ + 1; }
    int y() const { return y_ + 1; }
    // Rows counted from 1.
    const Row& row(int y) const { return cells_[static_cast<std::size_t>(y - 1)]; }

    static constexpr bool is_blank(Cell c) { return c == ' ' || c == 0; }
    // The number of cells up to the last non-blank one.
    static int length(const Row& r);
    // The last row (1 to 25) holding a non-blank cell, 0 for a blank screen.
    int last_nonblank_row() const;

private:
    void put_byte(std::uint8_t c) {
        if (c <= '\r' && is_control_byte(c)) {
            control(c);
            return;
        }
        put(c);
    }
    void put(Cell c) {
        cell_at_cursor() = c;
        if (++x_ == kCols) newline();
    }
    Cell& cell_at_cursor() { return cells_[static_cast<std::size_t>(y_)][static_cast<std::size_t>(x_)]; }
    void write_over_stale(const char* bytes, std::size_t n);
    void control(std::uint8_t c);
    void newline();
    void scroll();
    constexpr void blank_all() {
        for (auto& r : cells_) r.fill(' ');
    }

    std::array<Row, kRows> cells_{};
    int x_ = 0;         // 0 to 79
    int y_ = kRows - 1; // 0 to 24
    ScreenObserver* observer_ = nullptr;
    int highlight_y_ = -1; // the highlighted row from 0, -1 for none
    int highlight_from_ = 0;
    int highlight_to_ = 0;
    int focus_y_ = -1; // the focus row from 0, -1 for none
    int focus_from_ = 0;
    int focus_to_ = 0;
    std::bitset<kCols> stale_; // bottom-row cells not written since mark_bottom_row_stale
};

} // namespace con
