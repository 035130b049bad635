/*
 * Drives the 80 by 25 screen model with raw bytes and checks the cursor, the row texts, the
 * highlight, the stale marks and the observer's calls. A new screen starts with its cursor on row
 * 25, so a single line feed already scrolls, and several tests rely on that. Columns and rows
 * count from 1.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string row_of(const con::Screen& s, int y) {
    const auto& r = s.row(y);
    std::string out;
    // The length leaves out the blank tail of a row, so a blank row gives an empty string.
    for (int x = 0; x < con::Screen::length(r); ++x)
        out.push_back(static_cast<char>(r[static_cast<std::size_t>(x)]));
    return out;
}

struct Case {
    const char* what;
    int x, y; // where the cursor starts; 0 keeps column 1 of row 25
    std::string bytes;
    int cx, cy;
    std::vector<std::pair<int, std::string>> rows; // every other row stays blank
};

// Pads so that s starts in column col when the result begins a row: at(9, "X") is eight spaces and
// an X. Appended to eight characters, the same call puts the X in column 17.
std::string at(int col, const std::string& s) {
    return std::string(static_cast<std::size_t>(col - 1), ' ') + s;
}

// Wrapping happens as soon as column 80 is written, not at the next character. That is why 80
// characters on row 24 plus a line feed end on row 23: the wrap moves the cursor to row 25, then
// the line feed scrolls, leaving row 24 blank.
TEST(Screen, FollowsTheTeletypeRules) {
    // clang-format off
    const std::vector<Case> cases = {
        {"text starts on row 25", 0, 0, "ab", 3, 25, {{25, "ab"}}},
        {"column 80 of row 23 moves to row 24 without scrolling", 80, 23, "X", 1, 24, {{23, at(80, "X")}}},
        {"column 80 of row 25 scrolls at once", 80, 25, "X", 1, 25, {{24, at(80, "X")}}},
        {"LF on row 25 scrolls", 0, 0, "ab\n", 1, 25, {{24, "ab"}}},
        {"LF on row 24 does not scroll", 5, 24, "\nc", 2, 25, {{25, "c"}}},
        {"CR returns to column 1", 0, 0, "abc\rX", 2, 25, {{25, "Xbc"}}},
        {"BS stops at column 1", 0, 0, "\b\bA", 2, 25, {{25, "A"}}},
        {"BS moves back without erasing", 0, 0, "abc\b\bX", 3, 25, {{25, "aXc"}}},
        {"BS does not leave the row", 1, 24, "\bq", 2, 24, {{24, "q"}}},
        {"TAB from column 1 goes to column 9", 0, 0, "\tX", 10, 25, {{25, at(9, "X")}}},
        {"TAB from column 9 goes to column 17", 0, 0, "12345678\tX", 18, 25, {{25, "12345678" + at(9, "X")}}},
        {"TAB blanks what it passes", 0, 0, "abcd\rxy\tZ", 10, 25, {{25, "xy      Z"}}},
        {"TAB at column 80 wraps to the next row", 80, 1, "\tX", 2, 2, {{2, "X"}}},
        {"BEL does nothing", 0, 0, "a\ab", 3, 25, {{25, "ab"}}},
        {"ESC is a glyph, so a control sequence stays text", 0, 0, "\x1b[2J", 5, 25, {{25, "\x1b[2J"}}},
        {"NUL is a cell", 0, 0, std::string("a\0b", 3), 4, 25, {{25, std::string("a\0b", 3)}}},
        {"every byte above 0x7F is a glyph", 0, 0, "\xC9\xCD\xBB\xFF", 5, 25, {{25, "\xC9\xCD\xBB\xFF"}}},
        {"85 columns on row 25 wrap and scroll", 0, 0, std::string(85, 'm'), 6, 25,
         {{24, std::string(80, 'm')}, {25, "mmmmm"}}},
        {"a full row and LF leave one blank row", 1, 24, std::string(80, 'r') + "\n", 1, 25, {{23, std::string(80, 'r')}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        con::Screen s;
        if (c.x != 0) s.gotoxy(c.x, c.y);
        // The size is passed along because one case holds a NUL in the middle.
        s.write(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(s.x(), c.cx);
        EXPECT_EQ(s.y(), c.cy);
        // Walks the whole screen, not just the listed rows, so text that lands on a wrong row
        // fails too.
        for (int y = 1; y <= con::kRows; ++y) {
            std::string want;
            for (const auto& [row, text] : c.rows) {
                if (row == y) want = text;
            }
            EXPECT_EQ(row_of(s, y), want) << "row " << y;
        }
    }
}

TEST(Screen, ClearBlanksEverythingAndHomesTheCursor) {
    con::Screen s;
    s.write("abc\ndef", 7);
    s.clear();
    // 0 means that no row holds text, since rows start at 1.
    EXPECT_EQ(s.last_nonblank_row(), 0);
    EXPECT_EQ(s.x(), 1);
    EXPECT_EQ(s.y(), 1);
}

TEST(Screen, GotoxyIsClippedToTheScreen) {
    con::Screen s;
    s.gotoxy(0, -3);
    EXPECT_EQ(s.x(), 1);
    EXPECT_EQ(s.y(), 1);
    s.gotoxy(81, 99);
    EXPECT_EQ(s.x(), 80);
    EXPECT_EQ(s.y(), 25);
}

TEST(Screen, TheHighlightMovesWithItsRowAndAClearEndsIt) {
    con::Screen s;
    // Takes the row first, then the first and last column, both included; highlighted() takes the
    // column first.
    s.set_highlight(2, 2, 78);
    EXPECT_TRUE(s.highlighted(2, 2));
    EXPECT_TRUE(s.highlighted(78, 2));
    EXPECT_FALSE(s.highlighted(79, 2));
    EXPECT_FALSE(s.highlighted(2, 3));
    s.write("\n", 1); // row 25: scrolls
    EXPECT_TRUE(s.highlighted(2, 1));
    s.write("\n", 1); // the row leaves the screen, and its highlight with it
    for (int y = 1; y <= con::kRows; ++y) EXPECT_FALSE(s.highlighted(2, y)) << "row " << y;
    // Sets a new highlight, since the earlier one has scrolled away and the clear would have
    // nothing to end.
    s.set_highlight(5, 1, 80);
    s.clear();
    EXPECT_FALSE(s.highlighted(1, 5));
}

// Marking changes no text: writing "new" over "old message" freshens columns 1 to 3 and leaves the
// rest stale but readable.
TEST(Screen, StaleCellsOfTheBottomRowAreThoseNotWrittenSinceTheMark) {
    con::Screen s;
    s.write("old message", 11);
    s.mark_bottom_row_stale();
    EXPECT_TRUE(s.bottom_row_all_stale());
    s.gotoxy(1, 25);
    s.write("new", 3);
    EXPECT_FALSE(s.bottom_row_all_stale());
    EXPECT_FALSE(s.stale(1));
    EXPECT_FALSE(s.stale(3));
    EXPECT_TRUE(s.stale(4));
    EXPECT_EQ(row_of(s, 25), "new message"); // the cells keep their text
    s.gotoxy(1, 24);
    s.write("x", 1); // another row does not count
    EXPECT_TRUE(s.stale(5));
    // The first line feed only moves from row 24 to row 25; the second one scrolls.
    s.write("\n\n", 2); // a scroll gives a fresh bottom row
    EXPECT_FALSE(s.stale(5));
}

// Reads row 1 during the callback, while the text about to scroll off is still there.
struct Recorder final : con::ScreenObserver {
    std::vector<std::string> left;
    void before_scroll(const con::Screen& s) override { left.push_back(row_of(s, 1)); }
    void before_clear(const con::Screen& s) override {
        left.push_back("clear " + std::to_string(s.last_nonblank_row()));
    }
};

// The line feed after "top" merely moves to row 2 and reports nothing. The one after "x" scrolls:
// "top" is recorded, and "x" moves up to row 24, which the clear then reports as the last row with
// text.
TEST(Screen, TellsTheObserverBeforeARowLeaves) {
    con::Screen s;
    Recorder r;
    s.set_observer(&r);
    s.gotoxy(1, 1);
    s.write("top\n", 4);
    s.gotoxy(1, 25);
    s.write("x\n", 2);
    s.clear();
    EXPECT_EQ(r.left, (std::vector<std::string>{"top", "clear 24"}));
}

} // namespace
