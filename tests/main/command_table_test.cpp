// The command table against everything that spells a command word: the dispatch, --help, the shell's
// completion and the manual page. A word added to the table and missing from one of them fails here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/command_table.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using Words = std::set<std::string>;

// Folds only the ASCII letters A to Z, whatever the locale, so digits and bytes above 0x7F pass
// through unchanged.
std::string lower(std::string_view w) {
    std::string s(w);
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Being a set, the result compares without regard to the table's order, and a repeated word counts
// once.
Words offered_words() {
    Words out;
    for (const Command& c : commands()) {
        if (c.shown == Shown::Everywhere) out.insert(std::string(c.word));
    }
    return out;
}

// Wider than offered_words(): a row counts here unless it is shown nowhere, so every offered word
// is also a documented one.
Words documented_words() {
    Words out;
    for (const Command& c : commands()) {
        if (c.shown != Shown::Nowhere) out.insert(std::string(c.word));
    }
    return out;
}

// The lines of a section of the manual page: from ".SH NAME" to the next ".SH".
std::vector<std::string> man_section(const std::string& name) {
    std::istringstream in(fixtures::read_text(TOVRAK_SOURCE_DIR "/doc/tovrak.1"));
    std::vector<std::string> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // A prefix test. The heading line itself is never kept, and the name must match to the end
        // of the line, so a quoted heading or a trailing blank leaves the section out.
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + name;
            continue;
        }
        if (inside) out.push_back(line);
    }
    return out;
}

// The word a ".B C" or ".BI "GL " ..." line sets in bold: its first word, quotes taken off.
std::string bold_word(const std::string& line) {
    std::string_view rest(line);
    // The blank in each macro keeps ".B " from matching a ".BI" line. For .BI "GL " the macro and
    // the opening quote come off and the cut at the next blank leaves GL; with no blank or quote
    // left, the whole rest is the word.
    for (std::string_view macro : {".BI ", ".B "}) {
        if (rest.substr(0, macro.size()) != macro) continue;
        rest.remove_prefix(macro.size());
        if (!rest.empty() && rest[0] == '"') rest.remove_prefix(1);
        return std::string(rest.substr(0, rest.find_first_of(" \"")));
    }
    // Any other line gives an empty word, which the manual page test would collect after a .TP and
    // then fail on.
    return "";
}

bool is_capital_word(const std::string& w) {
    if (w.empty()) return false;
    for (char c : w) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

TEST(CommandTable, FindsEachWordInAnyCaseWithinItsOwnFamilyOnly) {
    for (const Command& c : commands()) {
        SCOPED_TRACE(std::string(c.word));
        const CommandFamily other =
            c.family == CommandFamily::Screen ? CommandFamily::Plain : CommandFamily::Screen;
        // Compares addresses, so the lookup must return the table's own row and not a copy. Two
        // rows with the same word and family would fail here, since one lookup can't return both.
        EXPECT_EQ(find_command(c.word, c.family), &c);
        EXPECT_EQ(find_command(lower(c.word), c.family), &c);
        EXPECT_EQ(find_command(c.word, other), nullptr);
        // The handler of its family, and only that one.
        EXPECT_EQ(c.screen != nullptr, c.family == CommandFamily::Screen);
        EXPECT_EQ(c.plain != nullptr, c.family == CommandFamily::Plain);
    }
    // Only the whole word selects a command.
    for (const char* word : {"", "EX", "GLS", "G", "LL", "L1", "P ", "e\xC4"}) {
        // 0xC4 is D (0x44) with the top bit set: a lookup that folded case by masking with 0x5F
        // would take the last word for ED.
        SCOPED_TRACE(word);
        EXPECT_EQ(find_command(word, CommandFamily::Screen), nullptr);
        EXPECT_EQ(find_command(word, CommandFamily::Plain), nullptr);
    }
    // Mixed case is tried separately because the loop above covers only the table's spelling and
    // all lower case. The null check keeps a failed lookup from being dereferenced.
    if (const Command* ed = find_command("Ed", CommandFamily::Screen))
        EXPECT_EQ(ed->word, "ED");
    else
        ADD_FAILURE() << "Ed is not ED";
}

// A row's count of operands is checked before its archive is opened: a missing operand is a usage error
// (2) worded from the row, also where the archive does not exist, and nothing is written to standard output.
TEST(CommandTable, EachRowRefusesTooFewOperandsBeforeOpeningTheArchive) {
    fixtures::TempDir dir;
    ASSERT_TRUE(dir.ok());
    fixtures::RunOptions opt;
    opt.cwd = dir.path();
    for (const Command& c : commands()) {
        if (c.family != CommandFamily::Plain || c.prepare.least == 0) continue;
        SCOPED_TRACE(std::string(c.word));
        const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, {"none.wad", lower(c.word)}, opt);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tovrak: none.wad: " + std::string(c.word) + " " +
                             std::string(c.prepare.count_refusal) + " (see tovrak --help)\n");
    }
}

TEST(CommandTable, HelpShowsEveryOfferedRowAndOnlyThose) {
    const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, {"--help"});
    ASSERT_EQ(r.exit_code, 0);
    for (const Command& c : commands()) {
        SCOPED_TRACE(std::string(c.word));
        // The blank after the word keeps a short word from matching the row of a longer one that
        // starts with it. A row holding nothing but the word has no such blank, hence the second
        // comparison below.
        const std::string head = "  " + std::string(c.word) + " ";
        bool listed = false;
        for (const std::string& l : r.lines())
            listed = listed || l.rfind(head, 0) == 0 || l == "  " + std::string(c.word);
        EXPECT_EQ(listed, c.shown == Shown::Everywhere);
        if (c.shown != Shown::Everywhere) continue;
        // The synopsis, then each help line from column 25 on.
        std::string_view help = c.help;
        const std::size_t first = r.out.find("  " + std::string(c.synopsis) + " ");
        ASSERT_NE(first, std::string::npos);
        // Takes the help text apart at its newlines: "a\nbc" gives "a", drops two characters, then
        // gives "bc", whose length equals what remains and ends the loop. Each search begins at
        // the previous match, so the lines must come in order.
        for (std::size_t from = first;;) {
            const std::string_view line = help.substr(0, help.find('\n'));
            const std::size_t at = r.out.find(std::string(line) + "\n", from);
            ASSERT_NE(at, std::string::npos) << line;
            // The column counts from 0. If no newline comes before the match, npos + 1 wraps to 0
            // and the count starts at the beginning of the output.
            EXPECT_EQ(at - (r.out.rfind('\n', at) + 1), 25u) << line;
            if (line.size() == help.size()) break;
            help.remove_prefix(line.size() + 1);
            from = at;
        }
    }
}

// The shell's completion, asked as the shell asks it, with compopt recorded instead of applied.
class CompletionOfCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures::write_file(
            dir / "game.pak", fixtures::build_quake_pak({{"MAPS\\E1M1.BSP", {}}, {"Music.OGG", {}}})));
    }

    std::vector<std::string> complete(const std::vector<std::string>& words) {
        // As bash calls it: the line up to the cursor, the words, and the word being completed as $2.
        std::string line;
        // An empty last word still adds its blank, so the line ends in "game.pak " as it does when
        // the cursor stands at a new word.
        for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
        // A shell function takes precedence over the builtin, which fails outside a real
        // completion. Its output shares stdout with the candidates. The words go in single quotes,
        // so they must not contain one.
        std::string script = "source '" TOVRAK_SOURCE_DIR "/completion/tovrak' || exit 9; "
                             "compopt() { printf 'compopt %s\\n' \"$*\"; }; COMP_WORDS=(";
        for (const std::string& w : words) script += "'" + w + "' ";
        script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; COMP_LINE='" + line +
                  "'; COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _tovrak tovrak '" + words.back() +
                  "' x; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const fixtures::RunResult r =
            fixtures::run_program("/bin/bash", {"--norc", "-c", script}, {.cwd = dir.path()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> out;
        for (const std::string& l : r.lines()) {
            // With an empty COMPREPLY, printf still prints one blank line, which is no candidate.
            if (!l.empty()) out.push_back(l);
        }
        return out;
    }

    // What the completion offered, by the kinds of Operands.
    Operands offered(const std::vector<std::string>& words) {
        // A recorded compopt for directories or default files decides the kind at once, even when
        // entries are offered too; other compopt lines are ignored.
        bool entries = false;
        for (const std::string& l : complete(words)) {
            if (l == "compopt -o dirnames") return Operands::DirectoryThenEntries;
            if (l == "compopt -o default") return Operands::File;
            if (l.rfind("compopt ", 0) != 0) entries = true;
        }
        return entries ? Operands::Entries : Operands::None;
    }

    fixtures::TempDir dir;
    const std::string tovrak = TOVRAK_BINARY;
};

TEST_F(CompletionOfCommands, OffersTheOfferedWordsOfTheTable) {
    const std::vector<std::string> got = complete({tovrak, "game.pak", ""});
    EXPECT_EQ(Words(got.begin(), got.end()), offered_words());
}

TEST_F(CompletionOfCommands, CompletesEachWordsOperandsAsItsRowSays) {
    for (const Command& c : commands()) {
        if (c.shown != Shown::Everywhere) continue;
        const std::string word(c.word);
        SCOPED_TRACE(word);
        // The first operand, and the one after it.
        Operands first = Operands::None;
        // Whatever the switch leaves at None must offer nothing: after a OneEntry command's first
        // operand, for example, no second one is completed.
        Operands second = Operands::None;
        switch (c.operands) {
        case Operands::None: break;
        case Operands::Entries: first = second = Operands::Entries; break;
        case Operands::DirectoryThenEntries:
            first = Operands::DirectoryThenEntries;
            second = Operands::Entries;
            break;
        case Operands::OneEntry: first = Operands::Entries; break;
        case Operands::File: first = Operands::File; break;
        case Operands::EntryThenFile:
            first = Operands::Entries;
            second = Operands::File;
            break;
        case Operands::NamesAndFiles: second = Operands::File; break;
        }
        EXPECT_EQ(offered({tovrak, "game.pak", word, ""}), first);
        // "out" stands for a first operand already typed, and the lower-case word checks that the
        // completion recognises commands in either case.
        EXPECT_EQ(offered({tovrak, "game.pak", lower(word), "out", ""}), second);
    }
}

TEST(ManualPage, DescribesEveryCommandWordAndNoOther) {
    Words described;
    const std::vector<std::string> lines = man_section("COMMANDS");
    // Writing i + 1 on the left avoids the wraparound of size() - 1 when the section is empty, and
    // a .TP on the last line has no tag to read.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == ".TP") described.insert(bold_word(lines[i + 1]));
    }
    EXPECT_EQ(described, documented_words());
}

TEST(ManualPage, SynopsisShowsEveryOfferedCommandWord) {
    Words shown;
    for (const std::string& line : man_section("SYNOPSIS")) {
        const std::string w = bold_word(line);
        // Lower-case bold words and .BI lines are left out, so an offered word must appear on a
        // plain .B line to count.
        if (line.rfind(".B ", 0) == 0 && is_capital_word(w)) shown.insert(w);
    }
    EXPECT_EQ(shown, offered_words());
}

} // namespace

// The commands that write archives are shown at work, and the page never says that none does.
TEST(ManualPage, ExamplesShowEveryCommandThatWritesAnArchive) {
    Words shown;
    for (const std::string& line : man_section("EXAMPLES")) {
        std::istringstream words(line);
        std::string program, archive, word;
        if (words >> program >> archive >> word && program == "tovrak") shown.insert(word);
    }
    for (const char* word : {"X", "B", "R", "A", "D", "N"}) EXPECT_TRUE(shown.contains(word)) << word;
    const std::string page = fixtures::read_text(TOVRAK_SOURCE_DIR "/doc/tovrak.1");
    EXPECT_EQ(page.find("never changes an archive"), std::string::npos);
    // Formats are called by the names the program gives them.
    for (const std::string& text : {page, fixtures::read_text(TOVRAK_SOURCE_DIR "/README.md")})
        EXPECT_EQ(text.find("Dune II"), std::string::npos);
}
