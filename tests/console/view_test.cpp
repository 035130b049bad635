#include "console/view.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"

namespace {

using con::Screen;
using con::View;

// The browser's focus: the highlighted name's cells and its mark, on entry row y.
View viewing(int cols, int rows) {
    View v;
    v.reset(cols, rows);
    return v;
}

void focus(View& v, Screen& s, int y, int from, int to) {
    s.set_focus(y, from, to);
    v.follow(s);
}

TEST(View, KeepsTheFocusAndTheBottomRowsInViewOnEveryTerminalFromTwentyByFive) {
    // Spans: a short name, a long one, a name wider than the narrowest terminal, an empty one.
    const int spans[][2] = {{55, 57}, {49, 57}, {20, 57}, {2, 57}, {57, 57}};
    for (int cols = 20; cols <= 81; cols += 7) {
        for (int rows = 5; rows <= 26; ++rows) {
            for (const auto& span : spans) {
                SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows) + ", span " +
                             std::to_string(span[0]));
                View v = viewing(cols, rows);
                Screen s;
                // Down through the page, then back up, as the highlight goes.
                for (int step = 0; step < 44; ++step) {
                    const int y = step < 22 ? 2 + step : 45 - step;
                    focus(v, s, y, span[0], span[1]);
                    const int ty = v.terminal_row(y);
                    ASSERT_GE(ty, 0) << "row " << y;
                    ASSERT_EQ(v.screen_row(ty), y);
                    const int left = v.left(y);
                    const int shown = std::min(cols, 80);
                    EXPECT_LE(left + shown - 1, 80);
                    EXPECT_GE(left + shown - 1, span[1]) << "row " << y;
                    if (span[1] - span[0] < shown) {
                        EXPECT_LE(left, span[0]) << "row " << y;
                    }
                    EXPECT_EQ(v.terminal_row(24), std::min(rows, 25) - 2);
                    EXPECT_EQ(v.terminal_row(25), std::min(rows, 25) - 1);
                    EXPECT_EQ(v.left(24), 1);
                    EXPECT_EQ(v.left(25), 1);
                }
            }
        }
    }
}

TEST(View, RowsMoveOnlyAsFarAsTheFocusNeeds) {
    // 60 x 12: ten rows for rows 1 to 23, the lowest (14 to 23) at first.
    View v = viewing(60, 12);
    Screen s;
    EXPECT_EQ(v.screen_row(0), 14);
    EXPECT_EQ(v.screen_row(10), 24);
    EXPECT_EQ(v.screen_row(11), 25);
    const struct {
        int focus;
        int top; // the screen row on the terminal's first row
    } steps[] = {{20, 14}, {2, 2}, {11, 2}, {12, 3}, {5, 3}, {23, 14}, {14, 14}, {13, 13}};
    for (const auto& step : steps) {
        SCOPED_TRACE("focus on row " + std::to_string(step.focus));
        focus(v, s, step.focus, 49, 57);
        EXPECT_EQ(v.screen_row(0), step.top);
    }
    // 80 x 24 gives up row 1 alone, as long as the focus allows.
    View tall = viewing(80, 24);
    focus(tall, s, 2, 49, 57);
    EXPECT_EQ(tall.screen_row(0), 2);
    EXPECT_EQ(tall.screen_row(21), 23);
}

TEST(View, ShowsTheRightHandColumnsUnlessTheFocusNeedsMore) {
    const struct {
        int cols, from, to, left;
    } cases[] = {
        {80, 49, 57, 1},                                     // every column
        {60, 49, 57, 21},                                    // names, offsets, sizes and the border
        {40, 49, 57, 41}, {40, 30, 57, 30}, {40, 2, 57, 18}, // the name's start as far as the mark allows
        {20, 55, 57, 55}, {20, 49, 57, 49}, {20, 2, 57, 38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " columns, span " + std::to_string(c.from));
        View v = viewing(c.cols, 25);
        Screen s;
        EXPECT_EQ(v.left(5), 1); // no focus yet: the left-hand columns
        focus(v, s, 5, c.from, c.to);
        EXPECT_EQ(v.left(5), c.left);
        EXPECT_EQ(v.left(1), c.left);
    }
}

std::string text_of(const Screen::Row& r, int n) {
    std::string t;
    for (int x = 0; x < n; ++x) t.push_back(static_cast<char>(r[static_cast<std::size_t>(x)]));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

TEST(View, TheStatusRowShrinksOnANarrowTerminalAndCutsNoNumber) {
    // The browser's status row: its border, and the numbers right-aligned in their fields.
    Screen s;
    auto put = [&](int x, const std::string& text) {
        s.gotoxy(x, 24);
        s.write(text.data(), text.size());
    };
    put(1, "\xC0" + std::string(77, '\xC4') + "\xD9");
    put(2, "Page:          1/166");
    put(30, "File:          4/3649");
    const struct {
        int cols;
        std::string shown;
    } cases[] = {
        {40, "\xC0Page: 1/166\xC4"
             "File: 4/3649\xC4\xD9"},
        {25, "\xC0Page: 1/166\xC4"
             "File: 4/3649"},
        {20, "\xC0Page: 1/166\xC4"
             "File:"},
        {11, "\xC0Page:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cols);
        const View v = viewing(c.cols, 10);
        ASSERT_TRUE(v.shrinks(24));
        EXPECT_FALSE(v.shrinks(25));
        Screen::Row out;
        v.shrink(s.row(24), out);
        EXPECT_EQ(text_of(out, c.cols), c.shown);
    }
    EXPECT_FALSE(viewing(80, 10).shrinks(24));
}

} // namespace
