// The part of the 80 x 25 screen that a terminal shows in the full-screen view, when the terminal is
// smaller than the screen.
//
// - The bottom two rows (the browser's status and message lines) stay at the terminal's bottom, from their
//   first column.
// - The terminal's rows above them show as many of rows 1 to 23 as fit: the lowest ones at first (on 24
//   rows, row 1 gives way), moving only as far as keeps the focus row in view.
// - Rows 1 to 23 show the right-hand columns while there is a focus (the ends of the names, offsets and
//   sizes), moved left as far as the focus span's start needs, as long as its end stays in view; without a
//   focus, the left-hand columns.
//
// - On a terminal narrower than the screen, the status row's runs of blanks and of border lines shrink to
//   one cell each, and the row ends before the first word that would not fit whole, so that no number in it
//   is cut.
//
// A terminal of 25 rows or more shows every row; one of 80 columns or more, every column.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"

namespace con {

class Screen;

class View {
public:
    // A view of a terminal of cols x rows, at its start: the lowest of rows 1 to 23, the left-hand columns.
    void reset(int cols, int rows);
    // Moves the view as the screen's focus needs.
    void follow(const Screen& s);

    // The terminal's rows and columns that show the screen.
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The screen's row (from 1) on terminal row ty (from 0).
    int screen_row(int ty) const;
    // The terminal's row (from 0) showing screen row y (from 1), or -1 when it is out of view.
    int terminal_row(int y) const;
    // The screen's column (from 1) on the terminal's first column, for screen row y.
    int left(int y) const { return y > kScrolled ? 1 : left_; }
    // Whether screen row y is shown shrunk (the status row on a narrower terminal).
    bool shrinks(int y) const { return y == kScrolled + 1 && cols_ < kCols; }
    // The status row as a narrower terminal shows it: `out` gets the cells of its first cols() columns.
    void shrink(const std::array<std::uint32_t, kCols>& row, std::array<std::uint32_t, kCols>& out) const;

private:
    static constexpr int kScrolled = kRows - 2; // rows 1 to 23 move; 24 and 25 stay
    int upper() const { return rows_ - pinned_; }

    int cols_ = kCols;
    int rows_ = kRows;
    int pinned_ = 0; // bottom rows at the terminal's bottom (0 when every row shows)
    int top_ = 1;    // the screen row on the terminal's first row
    int left_ = 1;
};

} // namespace con
