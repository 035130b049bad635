// The message line: every message rewrites columns 1 to 79 of its row.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

#include "archive/veskfs.h"
#include "console/console.h"

namespace {

class MessageLine : public ::testing::Test {
protected:
    void SetUp() override { con::reset(); }
    void TearDown() override { con::reset(); }
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
};

TEST_F(MessageLine, ShortLongShortLeavesNoRemnant) {
    v->Msg("Creating [A.TXT] ...");
    v->Msg("Error creating [SOME\\VERY\\LONG\\DIRECTORY\\NAME\\THAT\\FILLS\\THE\\LINE.TXT].");
    v->Msg("Closing");
    EXPECT_EQ(con::row_text(25), "Closing");
    EXPECT_EQ(con::row_text(24), "");
    // Blanks up to column 79 leave the cursor in column 80 of the message line.
    EXPECT_EQ(con::wherex(), 80);
    EXPECT_EQ(con::wherey(), 25);
}

TEST_F(MessageLine, GoesToTheBottomRowWhereverTheCursorIs) {
    con::gotoxy(7, 3);
    v->Msg("Copying.. ");
    EXPECT_EQ(con::row_text(25), "Copying..");
    EXPECT_EQ(con::row_text(3), "");
    EXPECT_EQ(con::wherex(), 80);
    EXPECT_EQ(con::wherey(), 25);
}

TEST_F(MessageLine, SeventyNineCharactersGetNoBlankAndDoNotScroll) {
    const std::string text(79, 'x');
    v->Msg(text.c_str());
    EXPECT_EQ(con::row_text(25), text);
    EXPECT_EQ(con::row_text(24), "");
    EXPECT_EQ(con::wherex(), 80);
    EXPECT_EQ(con::wherey(), 25);
}

TEST_F(MessageLine, EightyFiveCharactersWrapAndScrollWithSixBlanksBehind) {
    std::string text;
    for (int i = 0; i < 85; ++i) text.push_back(static_cast<char>('a' + i % 26));
    v->Msg(text.c_str());
    EXPECT_EQ(con::row_text(24), text.substr(0, 80));
    EXPECT_EQ(con::row_text(25), text.substr(80));
    // 85 characters and 6 blanks: 11 cells on the new bottom row.
    EXPECT_EQ(con::wherex(), 12);
    EXPECT_EQ(con::wherey(), 25);
}

TEST_F(MessageLine, TrailingNewlineScrollsAndThePaddingLandsBelow) {
    v->Msg("Error reading head !\n");
    EXPECT_EQ(con::row_text(24), "Error reading head !");
    EXPECT_EQ(con::row_text(25), "");
    // 21 characters leave a field of 58 blanks on the new bottom row.
    EXPECT_EQ(con::wherex(), 59);
    EXPECT_EQ(con::wherey(), 25);
}

// A stored name used to move the cursor inside its message: a CR let the rest of the text overwrite the
// message's start, so an archive could hide its own "Error creating" lines.
TEST_F(MessageLine, ControlBytesOfANameShowAsGlyphsAndOnlyAFinalNewlineActs) {
    v->Msg("Error creating [..\\A\rB\tC\bD\nE\aF].");
    EXPECT_EQ(con::row_text(25), "Error creating [..\\A\rB\tC\bD\nE\aF].");
    EXPECT_EQ(con::row_text(24), "");
    EXPECT_EQ(con::wherex(), 80);
    con::reset();
    v->Msg("ReadRec: Error reading\n");
    EXPECT_EQ(con::row_text(24), "ReadRec: Error reading");
    EXPECT_EQ(con::row_text(25), "");
}

TEST_F(MessageLine, SameLineOverwritesTheCursorRowFromColumnOne) {
    con::gotoxy(1, 5);
    con::write(std::string(79, '#'));
    con::gotoxy(40, 5);
    v->MsgMode = CVeskFiles::SAMELINE;
    v->Msg("Created.");
    EXPECT_EQ(con::row_text(5), "Created.");
    EXPECT_EQ(con::row_text(25), "");
    EXPECT_EQ(con::wherex(), 80);
    EXPECT_EQ(con::wherey(), 5);
}

TEST_F(MessageLine, NoMessagesWritesNothingAndKeepsTheCursor) {
    con::gotoxy(9, 12);
    v->MsgMode = CVeskFiles::NOMESSAGES;
    v->Msg("Extract: Seeking");
    for (int y = 1; y <= con::kRows; ++y) EXPECT_EQ(con::row_text(y), "") << "row " << y;
    EXPECT_EQ(con::wherex(), 9);
    EXPECT_EQ(con::wherey(), 12);
}

TEST(MessageLineDeathTest, AModeOutOfRangeEndsWithTheAssertionReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto report = [] {
        // The report goes to standard output like all console text; send it where the death test looks.
        ::dup2(2, 1);
        con::init();
        CVeskFiles v;
        v.MsgMode = static_cast<CVeskFiles::msgmodes>(3);
        v.Msg("never shown");
    };
    EXPECT_EXIT(report(), ::testing::KilledBySignal(SIGABRT),
                "Assertion failed: MsgMode < 3, file VESKFS, line 824");
}

} // namespace
