#include "console/render.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using con::TestRenderer;

std::string lines(int from, int to) {
    std::string s;
    for (int k = from; k <= to; ++k) s += "line" + std::to_string(k) + "\n";
    return s;
}

// ---- Transcript ----

TEST(Transcript, WritesRowsAsTheyLeaveAndTheFinalScreenAtTheEnd) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    for (int k = 1; k <= 30; ++k) con::printf("line%d\n", k);
    // 24 blank rows left first, unwritten; then the first six lines.
    EXPECT_EQ(out, lines(1, 6));
    con::finish();
    EXPECT_EQ(out, lines(1, 30));
    con::finish(); // once only
    EXPECT_EQ(out, lines(1, 30));
}

TEST(Transcript, DropsOnlyLeadingBlankLinesAndTrailingBlanks) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    con::printf("\n\nA   \n\n  B\n");
    con::finish();
    EXPECT_EQ(out, "A\n\n  B\n");
}

TEST(Transcript, ShowsOnlyTheLastStateOfARewrittenRow) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    con::printf("Copying.. ");
    for (int p = 0; p <= 100; p += 50) {
        con::gotoxy(12, con::wherey());
        con::printf("%3d%%", p);
    }
    con::gotoxy(1, 25);
    con::printf("Extracted [A]%66s", "");
    con::finish();
    EXPECT_EQ(out, "Extracted [A]\n");
}

TEST(Transcript, NeverWritesAnEscapeSequence) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    con::printf("\x1b[31mred\x1b]0;title\a\n\xDA\xC4\xBF\x01\x7F\n");
    con::finish();
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out, "\u2190[31mred\u2190]0;title\n\u250C\u2500\u2510\u263A\u2302\n");
}

TEST(Transcript, WritesTheScreenAtAClear) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    con::printf("before\n");
    con::clrscr();
    EXPECT_EQ(out, "before\n");
    con::gotoxy(3, 2);
    con::printf("after");
    con::finish();
    EXPECT_EQ(out, "before\n\n  after\n");
}

TEST(Transcript, SendsBytesAsTheyAreInACp437Locale) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out, 80, 25, true);
    con::printf("\xC9\xCD\xBB \x1b[0m\x01\n");
    con::finish();
    EXPECT_EQ(out, "\xC9\xCD\xBB ?[0m?\n");
}

TEST(Transcript, ShowsTypedTextAsItsOwnCharacters) {
    // A path the user typed in UTF-8 used to be shown byte by byte as code page 437 ("M├╝ll").
    const struct {
        const char* label;
        std::string typed;
        std::string utf8;  // the line in a UTF-8 locale
        std::string cp437; // the line in a code page 437 locale
        // clang-format off
    } cases[] = {
        {"accented letters", "M\xC3\xBCll-\xC3\xA4", "Müll-ä", "M\x81ll-\x84"},
        {"a character outside code page 437", "\xE2\x82\xAC", "€", "?"},
        {"control bytes stay glyphs", "a\nb\x1b[0m", "a◙b←[0m", "a?b?[0m"},
        {"a byte that starts no sequence", "\xFF\xC3(", " ├(", "\xFF\xC3("},
        {"an encoded C1 control", "\xC2\x9B" "2J", "�2J", "?2J"},
        {"a wide character", "\xE6\x96\x87|", "�|", "?|"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool cp437 : {false, true}) {
            std::string out;
            con::attach_for_test(TestRenderer::Transcript, &out, 80, 25, cp437);
            con::write("[");
            con::write_text(c.typed);
            con::write("]");
            EXPECT_EQ(con::wherex(), 3 + static_cast<int>(con::text_cells(c.typed)));
            con::finish();
            EXPECT_EQ(out, "[" + (cp437 ? c.cp437 : c.utf8) + "]\n");
        }
    }
}

// ---- Terminal, line mode ----

TEST(TerminalLine, PlainOutputIsPlainLines) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("\n-TovRak-\n \xC9\xCD\xBB  \nlast");
    con::flush();
    EXPECT_EQ(out, "\n-TovRak-\n \u2554\u2550\u2557\nlast");
    con::finish();
    EXPECT_EQ(out, "\n-TovRak-\n \u2554\u2550\u2557\nlast\n");
}

TEST(TerminalLine, RedrawsTheCurrentLineOnlyWhereItChanged) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("Creating [a] ...%63s", "");
    con::flush();
    EXPECT_EQ(out, "Creating [a] ...");
    out.clear();
    con::gotoxy(1, 25);
    con::printf("Copying.. %69s", "");
    con::flush();
    EXPECT_EQ(out, "\r\x1b[1Copying..\x1b[K");
    out.clear();
    con::gotoxy(12, con::wherey());
    con::printf("45%%");
    con::flush();
    EXPECT_EQ(out, "  45%");
    out.clear();
    con::gotoxy(12, con::wherey());
    con::printf("46%%");
    con::flush();
    EXPECT_EQ(out, "\r\x1b[12C6%");
    out.clear();
    con::flush(); // nothing changed, nothing sent
    EXPECT_EQ(out, "");
    con::gotoxy(1, 25);
    con::printf("Extracted [a]%66s\n", "");
    EXPECT_EQ(out, "\rExtracted [a]\x1b[K\n");
}

TEST(TerminalLine, DrawsLazilyNotPerByte) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    for (int k = 0; k < 100; ++k) con::write("|", 1);
    // The first row went out whole when it scrolled; the rest waits for the next draw.
    EXPECT_EQ(out, std::string(80, '|') + "\n");
    con::flush();
    EXPECT_EQ(out, std::string(80, '|') + "\n" + std::string(20, '|'));
}

TEST(TerminalLine, FinishLeavesThePromptOnAFreshLine) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("done\n");
    con::finish();
    EXPECT_EQ(out, "done\n");
}

TEST(TerminalLine, ANarrowTerminalGetsWholeRowsWhenTheyScroll) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out, 40, 10);
    con::printf("%s", std::string(60, 'x').c_str());
    con::flush();
    EXPECT_EQ(out, std::string(40, 'x'));
    con::printf("\n");
    EXPECT_EQ(out, std::string(60, 'x') + "\n");
}

// ---- Terminal, full screen ----

// The alternate screen, cleared; and the way back to the user's own screen.
constexpr const char* kEnterView = "\x1b[?1049h\x1b[H\x1b[2J";
constexpr const char* kLeaveView = "\x1b[m\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";

TEST(TerminalFull, AClearStartsTheFullScreenAndFramesSendOnlyChanges) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("Opening [x]\n");
    con::clrscr();
    con::printf("\xDA\xC4");
    con::flush();
    EXPECT_EQ(out, std::string("Opening [x]\n") + kEnterView + "\x1b[?25l\u250C\u2500\x1b[?25h");
    out.clear();
    con::gotoxy(57, 5);
    con::putch('<');
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[5;57H<\x1b[?25h");
    out.clear();
    con::gotoxy(57, 5);
    con::putch('<');
    con::flush();
    EXPECT_EQ(out, ""); // the same cell again, and the cursor where it was: nothing to send
    out.clear();
    con::flush();
    EXPECT_EQ(out, "");
}

TEST(TerminalFull, AClearInTheMiddleOfALineKeepsThatLineOnTheUsersScreen) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("half");
    con::clrscr();
    EXPECT_EQ(out, std::string("half\n") + kEnterView);
}

TEST(TerminalFull, ShortGapsAreRewrittenInsteadOfJumped) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::gotoxy(10, 3);
    con::printf("abcdefghij");
    con::flush();
    out.clear();
    con::gotoxy(10, 3);
    con::putch('A');
    con::gotoxy(13, 3);
    con::putch('D');
    con::gotoxy(19, 3);
    con::putch('J');
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[3;10HAbcD\x1b[3;19HJ\x1b[?25h");
}

TEST(TerminalFull, ScrollingInTheViewRedrawsTheMovedRows) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::gotoxy(1, 24);
    con::printf("frame");
    con::flush();
    out.clear();
    con::printf("\nClosing\n");
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[23;1Hframe\x1b[24;1HClosing\x1b[25;1H\x1b[?25h");
}

TEST(TerminalFull, TheHighlightIsReverseVideoAndMovesWithoutRedrawingTheText) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::gotoxy(2, 3);
    con::printf("ab");
    con::gotoxy(2, 4);
    con::printf("cd");
    con::highlight(3, 2, 4);
    con::gotoxy(1, 1);
    con::flush();
    // Column 4 holds a blank: the highlight covers it all the same. Attributes end before the next cell.
    EXPECT_EQ(out,
              std::string(kEnterView) + "\x1b[?25l\x1b[3;2H\x1b[7mab \x1b[4;2H\x1b[mcd\x1b[1;1H\x1b[?25h");
    out.clear();
    con::highlight(4, 2, 4);
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[3;2Hab \x1b[4;2H\x1b[7mcd \x1b[m\x1b[1;1H\x1b[?25h");
    out.clear();
    con::highlight_off();
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[4;2Hcd \x1b[1;1H\x1b[?25h");
}

TEST(Transcript, KeepsOnlyTheTextOfAHighlight) {
    std::string out;
    con::attach_for_test(TestRenderer::Transcript, &out);
    con::clrscr();
    con::printf("entry<");
    con::highlight(1, 1, 6);
    con::finish();
    EXPECT_EQ(out, "entry<\n");
}

// Each row: the terminal's size, the model's cursor and text, and what the terminal should get.
struct SizeCase {
    const char* what;
    int cols, rows;
    std::string want;
};

TEST(TerminalFull, ATerminalOfFewerRowsShowsTheBottomRows) {
    const SizeCase cases[] = {
        // 80 x 24: row 1 gives way; row 25 is the terminal's row 24.
        {"one row short", 80, 24, "\x1b[?25lrow 2\x1b[23;1Hrow 24\x1b[24;1Hrow 25\x1b[24;38Hxyzw\x1b[?25h"},
        {"80 x 25 shows all", 80, 25,
         "\x1b[?25lrow 1\x1b[2;1Hrow 2\x1b[24;1Hrow 24\x1b[25;1Hrow 25\x1b[25;38Hxyzw\x1b[?25h"},
        // The cursor stands behind "xyzw": a narrow terminal gets it at its last column.
        {"40 x 10: rows 16 to 25, columns 1 to 40", 40, 10,
         "\x1b[?25l\x1b[9;1Hrow 24\x1b[10;1Hrow 25\x1b[10;38Hxyz\x1b[10;40H\x1b[?25h"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        con::attach_for_test(TestRenderer::Terminal, &out, c.cols, c.rows);
        con::clrscr();
        for (int y : {1, 2, 24, 25}) {
            con::gotoxy(1, y);
            con::printf("row %d", y);
        }
        con::gotoxy(38, 25);
        con::printf("xyzw");
        con::flush();
        EXPECT_EQ(out, kEnterView + c.want);
    }
}

TEST(TerminalFull, AResizeRedrawsEverything) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out, 40, 10);
    con::clrscr();
    con::gotoxy(1, 12);
    con::printf("row 12");
    con::flush();
    out.clear();
    con::resize_for_test(80, 25);
    con::flush();
    EXPECT_EQ(out, "\x1b[H\x1b[2J\x1b[?25l\x1b[12;1Hrow 12\x1b[?25h");
}

// After the view, the terminal follows row 25 again from the line where the user's screen stood; what the
// view left on its message line is not carried over, whether the next line scrolls it away or overwrites it.
TEST(TerminalFull, LeavingTheViewGivesTheUsersScreenBackForTheLinesThatFollow) {
    struct Case {
        const char* what;
        int message_x, message_y; // where the cursor stands after the view's message
        int row;                  // the model's row that holds the message afterwards
        const char* model;        // and what that row holds
    };
    const Case cases[] = {
        {"cursor behind the message", 80, 25, 22, "Extracted [A_RATHER_LONG_NAME.TXT]"},
        {"cursor on the row above", 46, 24, 23, "Closing vesk fileER_LONG_NAME.TXT]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        con::attach_for_test(TestRenderer::Terminal, &out);
        con::printf(" 5 files\n");
        con::clrscr();
        con::gotoxy(1, 25);
        con::printf("Extracted [A_RATHER_LONG_NAME.TXT]");
        con::gotoxy(c.message_x, c.message_y);
        con::flush();
        out.clear();
        con::leave_full_screen();
        EXPECT_EQ(out, kLeaveView);
        out.clear();
        con::printf("\nClosing vesk file\nEverything went fine.\n");
        con::finish();
        EXPECT_EQ(out, "Closing vesk file\nEverything went fine.\n");
        // The model keeps what a DOS screen would show.
        EXPECT_EQ(con::row_text(c.row), c.model);
    }
}

TEST(TerminalFull, AResumedJobTakesTheViewAgain) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::printf("page");
    con::flush();
    out.clear();
    con::resume_for_test();
    con::flush();
    EXPECT_EQ(out, std::string(kEnterView) + "\x1b[?25lpage\x1b[?25h");
}

TEST(TerminalFull, AnEndInsideTheViewGivesTheScreenBackAndWritesTheFinalScreenAsLines) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::gotoxy(1, 3);
    con::printf("\xDA page");
    con::gotoxy(1, 25);
    con::printf("Assertion failed: x, file VESKFS, line 1\n");
    out.clear();
    con::finish();
    // The scroll moved the page to row 2 and the report to row 24.
    EXPECT_EQ(out, std::string(kLeaveView) + "\u250C page\n" + std::string(21, '\n') +
                       "Assertion failed: x, file VESKFS, line 1\n");
}

} // namespace
