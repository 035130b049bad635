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
    con::finish();  // once only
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
        std::string utf8;   // the line in a UTF-8 locale
        std::string cp437;  // the line in a code page 437 locale
    } cases[] = {
        {"accented letters", "M\xC3\xBCll-\xC3\xA4", "Müll-ä", "M\x81ll-\x84"},
        {"a character outside code page 437", "\xE2\x82\xAC", "€", "?"},
        {"control bytes stay glyphs", "a\nb\x1b[0m", "a◙b←[0m", "a?b?[0m"},
        {"a byte that starts no sequence", "\xFF\xC3(", " ├(", "\xFF\xC3("},
        {"an encoded C1 control", "\xC2\x9B" "2J", "�2J", "?2J"},
        {"a wide character", "\xE6\x96\x87|", "�|", "?|"},
    };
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
    con::flush();  // nothing changed, nothing sent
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

constexpr const char* kClear = "\x1b[H\x1b[2J";

TEST(TerminalFull, AClearStartsTheFullScreenAndFramesSendOnlyChanges) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::printf("Opening [x]\n");
    con::clrscr();
    con::printf("\xDA\xC4");
    con::flush();
    EXPECT_EQ(out, std::string("Opening [x]\n") + kClear + "\x1b[?25l\u250C\u2500\x1b[?25h");
    out.clear();
    con::gotoxy(57, 5);
    con::putch('<');
    con::flush();
    EXPECT_EQ(out, "\x1b[?25l\x1b[5;57H<\x1b[?25h");
    out.clear();
    con::gotoxy(57, 5);
    con::putch('<');
    con::flush();
    EXPECT_EQ(out, "");  // the same cell again, and the cursor where it was: nothing to send
    out.clear();
    con::flush();
    EXPECT_EQ(out, "");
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

TEST(TerminalFull, ScrollingAfterTheBrowserRedrawsTheMovedRows) {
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

TEST(TerminalFull, ASmallerTerminalShowsWhatFits) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out, 40, 10);
    con::clrscr();
    con::gotoxy(38, 2);
    con::printf("abcd");
    con::gotoxy(1, 20);
    con::printf("hidden");
    con::flush();
    EXPECT_EQ(out, std::string(kClear) + "\x1b[?25l\x1b[2;38Habc\x1b[10;7H\x1b[?25h");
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
    EXPECT_EQ(out, std::string(kClear) + "\x1b[?25l\x1b[12;1Hrow 12\x1b[?25h");
}

TEST(TerminalFull, FinishPutsThePromptBelowTheLastText) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::printf("top");
    con::gotoxy(1, 20);
    con::flush();
    out.clear();
    con::finish();
    EXPECT_EQ(out, "\x1b[2;1H\x1b[?25h");
}

TEST(TerminalFull, FinishScrollsWhenTheLastRowIsTaken) {
    std::string out;
    con::attach_for_test(TestRenderer::Terminal, &out);
    con::clrscr();
    con::gotoxy(1, 25);
    con::printf("msg");
    con::flush();
    out.clear();
    con::finish();
    EXPECT_EQ(out, "\x1b[25;1H\n\x1b[?25h");
}

} // namespace
