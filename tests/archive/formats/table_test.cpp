// The format table against the texts that list the formats: README's table, the manual's, the package
// description and the counts in running text. A row added without its documentation fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive/formats/table.h"
#include "tests/fixtures/files.h"

namespace {

struct Row {
    std::string number;
    std::string name;
};

std::vector<Row> table_rows() {
    std::vector<Row> rows;
    for (std::size_t k = 0; k < formats::kFormats.size(); ++k)
        rows.push_back({std::to_string(k), formats::kFormats[k]->name});
    return rows;
}

// The rows of a document's section: every line after the line `heading` and before the next line that
// begins like it that `row` matches, its first group the number, its second the name.
std::vector<Row> document_rows(const std::string& path, const std::string& heading, const std::regex& row) {
    std::istringstream in(fixtures::read_text(path));
    const std::string level = heading.substr(0, heading.find(' ') + 1);
    std::vector<Row> rows;
    std::smatch m;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(level, 0) == 0) inside = line == heading;
        if (inside && std::regex_match(line, m, row)) rows.push_back({m[1], m[2]});
    }
    return rows;
}

void expect_same_rows(const std::vector<Row>& got, const std::vector<Row>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].number, want[k].number);
        EXPECT_EQ(got[k].name, want[k].name);
    }
}

// The count as running text spells it.
std::string count_word() {
    static const char* const kWords[] = {
        "zero",       "one",        "two",          "three",       "four",       "five",     "six",
        "seven",      "eight",      "nine",         "ten",         "eleven",     "twelve",   "thirteen",
        "fourteen",   "fifteen",    "sixteen",      "seventeen",   "eighteen",   "nineteen", "twenty",
        "twenty-one", "twenty-two", "twenty-three", "twenty-four", "twenty-five"};
    const std::size_t n = formats::kFormats.size();
    return n < std::size(kWords) ? kWords[n] : std::to_string(n);
}

// The titles in table order, as running text lists them: "A, B, ... and Z" with any line breaks and
// indentation between them.
std::string titles_pattern() {
    std::string p;
    const std::size_t count = formats::kFormats.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) p += k + 1 == count ? "\\s+and\\s+" : ",\\s+";
        std::string title = formats::kFormats[k]->title;
        for (std::size_t at = 0; (at = title.find(' ', at)) != std::string::npos; at += 3)
            title.replace(at, 1, "\\s+");
        p += title;
    }
    return p;
}

TEST(FormatTable, ReadmeListsEveryRowByNumberAndName) {
    expect_same_rows(document_rows(TOVRAK_SOURCE_DIR "/README.md", "## Formats",
                                   std::regex(R"(\| (\d+) \| ([^|]+) \| .*)")),
                     table_rows());
}

TEST(FormatTable, ManualListsEveryRowByNumberAndName) {
    expect_same_rows(document_rows(TOVRAK_SOURCE_DIR "/doc/tovrak.1", ".SH FORMATS",
                                   std::regex(R"((\d+)\t([^\t]+)\tT\{)")),
                     table_rows());
}

// README's table gives each row's manifest word and whether B writes it ("`pak`; yes").
TEST(FormatTable, ReadmeGivesEveryRowsManifestWordAndWhetherBWritesIt) {
    std::vector<Row> want;
    for (std::size_t k = 0; k < formats::kFormats.size(); ++k) {
        const formats::Format& f = *formats::kFormats[k];
        want.push_back({std::to_string(k), "`" + std::string(f.word) + "`; " + (f.writer ? "yes" : "no")});
    }
    expect_same_rows(document_rows(TOVRAK_SOURCE_DIR "/README.md", "## Formats",
                                   std::regex(R"(\| (\d+) \| .* \| (`[a-z0-9]+`; (?:yes|no))\b.*)")),
                     want);
}

TEST(FormatTable, RunningTextCountsAndNamesTheFormats) {
    const std::string readme = fixtures::read_text(TOVRAK_SOURCE_DIR "/README.md");
    const std::string manual = fixtures::read_text(TOVRAK_SOURCE_DIR "/doc/tovrak.1");
    const std::string package = fixtures::read_text(TOVRAK_PACKAGE_DESCRIPTION);
    const std::string last = std::to_string(formats::kFormats.size() - 1);
    const std::string count = count_word();
    struct Case {
        const char* where;
        const std::string& text;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"README, the opening", readme, count + " old game-archive formats \\(" + titles_pattern() + "\\)"},
        {"README, exit codes", readme, "\\| 0 to " + last + " \\| `C`"},
        {"package description", package, count + " game-archive formats \\(" + titles_pattern() + "\\)"},
        {"manual, description", manual, "recognises " + count + " game-archive formats"},
        {"manual, C", manual, "the format's number, 0 to " + last + ","},
        {"manual, exit status", manual, "\n0\\\\-" + last + "\tT\\{\n\\.BR C :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_TRUE(std::regex_search(c.text, std::regex(c.pattern))) << c.pattern;
    }
}

// How VOL (Megatech) is recognised, as --help (from the row), README's table and the manual's say it: the
// same words, markup aside.
TEST(FormatTable, HelpReadmeAndManualTellVolDetectionAlike) {
    const formats::Format& vol = *formats::kFormats[CVeskFiles::veskftype_vol];
    std::string help = vol.recognised;
    std::replace(help.begin(), help.end(), '\n', ' ');
    const auto without = [](std::string text, const std::vector<std::string>& marks) {
        for (const std::string& m : marks)
            for (std::size_t at; (at = text.find(m)) != std::string::npos;) text.erase(at, m.size());
        return text;
    };
    std::smatch m;
    const std::string readme = fixtures::read_text(TOVRAK_SOURCE_DIR "/README.md");
    const std::string row = "| 7 | " + std::string(vol.name) + " | ";
    ASSERT_TRUE(std::regex_search(readme, m, std::regex("\\| 7 \\| [^|]+ \\| ([^|]+) \\|"))) << row;
    EXPECT_EQ(without(m[1], {"`"}), help);
    const std::string manual = fixtures::read_text(TOVRAK_SOURCE_DIR "/doc/tovrak.1");
    ASSERT_TRUE(std::regex_search(manual, m, std::regex("\n7\t[^\t]+\tT\\{\n([^\n]+)\nT\\}")));
    EXPECT_EQ(without(m[1], {"\\fB", "\\fP"}), help);
}

// Every format has a test file of its own in this folder that names its number, for what is particular to
// it; the sweeps over every row, the detection order and the documentation checks do not count.
TEST(FormatTable, EveryFormatHasTestsOfItsOwn) {
    const std::string header = fixtures::read_text(TOVRAK_SOURCE_DIR "/archive/format_records.h");
    const std::regex value("\\b(veskftype_[a-z0-9]+)(?: = 0)?,");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), value); it != std::sregex_iterator();
         ++it)
        values.push_back((*it)[1]);
    ASSERT_EQ(values.size(), formats::kFormats.size()) << "the veskftypes values in archive/format_records.h";
    const std::vector<std::string> shared = {
        "count_test.cpp", "detect_test.cpp",   "every_format_test.cpp", "field_docs_test.cpp",
        "frame_test.cpp", "real_wad_test.cpp", "table_test.cpp"};
    std::string own;
    for (const auto& f : std::filesystem::directory_iterator(TOVRAK_SOURCE_DIR "/tests/archive/formats")) {
        const std::string name = f.path().filename().string();
        if (name.ends_with("_test.cpp") && std::find(shared.begin(), shared.end(), name) == shared.end())
            own += fixtures::read_text(f.path().string());
    }
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_TRUE(std::regex_search(own, std::regex("\\b" + values[k] + "\\b")))
            << formats::kFormats[k]->name << " (" << values[k] << ") is named by no test of its own: add "
            << "tests/archive/formats/NAME_test.cpp with what is particular to the format";
}

} // namespace
