// The formats' own manifest fields as the manual's and README's tables list them, against the writers' field
// specs: a field added, renamed or dropped without its documentation fails here.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "archive/formats/table.h"
#include "tests/fixtures/files.h"

namespace {

struct Row {
    std::string format;
    std::string entry;   // the keys, one space between
    std::string archive; // the same
    bool operator==(const Row&) const = default;
};

std::string keys_of(const plan::FieldSpecs& specs) {
    std::string keys;
    for (const plan::FieldSpec& s : specs)
        if (s.key != nullptr) keys += (keys.empty() ? "" : " ") + std::string(s.key);
    return keys;
}

// Every written format that has fields of its own, in the table's order, by its title.
std::vector<Row> spec_rows() {
    std::vector<Row> rows;
    for (const formats::Format* f : formats::kFormats) {
        if (f->writer == nullptr) continue;
        Row r{f->title, keys_of(f->writer->fields), keys_of(f->writer->archive)};
        if (!r.entry.empty() || !r.archive.empty()) rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> cells(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string c; std::getline(in, c, sep);) out.push_back(c);
    return out;
}

// A cell's keys: the words, less the marks around them (`key` in Markdown, \- for none in roff).
std::string keys_in(const std::string& cell) {
    std::istringstream in(cell);
    std::string keys;
    for (std::string w; in >> w;) {
        if (w == "\\-") continue;
        if (w.size() >= 2 && w.front() == '`' && w.back() == '`') w = w.substr(1, w.size() - 2);
        keys += (keys.empty() ? "" : " ") + w;
    }
    return keys;
}

// The rows of the table under the line `heading`, up to the line `end` (or the first that is no row).
std::vector<Row> document_rows(const std::string& path, const std::string& heading, char sep,
                               const std::string& end) {
    std::istringstream in(fixtures::read_text(path));
    std::vector<Row> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == heading) {
            inside = true;
            std::getline(in, line); // the rule under the heading
            continue;
        }
        if (!inside) continue;
        std::vector<std::string> c = cells(line, sep);
        if (sep == '|' && !c.empty()) c.erase(c.begin()); // before the first bar
        if (line == end || c.size() < 3) break;
        auto trim = [](const std::string& s) {
            const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        rows.push_back({trim(c[0]), keys_in(c[1]), keys_in(c[2])});
    }
    return rows;
}

void expect_rows(const std::vector<Row>& got, const std::vector<Row>& want, const char* doc) {
    for (const Row& w : want) {
        bool found = false;
        for (const Row& g : got) found = found || g == w;
        EXPECT_TRUE(found) << doc << " should list " << w.format << ": entry fields '" << w.entry
                           << "', archive fields '" << w.archive << "'";
    }
    EXPECT_EQ(got, want) << doc << ": one row per format with fields of its own, in the table's order";
}

TEST(FieldDocs, TheManualAndReadmeListEachFormatsOwnFieldsAsItsWriterNamesThem) {
    const std::vector<Row> want = spec_rows();
    ASSERT_FALSE(want.empty());
    expect_rows(
        document_rows(TOVRAK_SOURCE_DIR "/doc/tovrak.1", "Format\tEntry fields\tArchive fields", '\t', ".TE"),
        want, "doc/tovrak.1");
    expect_rows(
        document_rows(TOVRAK_SOURCE_DIR "/README.md", "| Format | Entry fields | Archive fields |", '|', ""),
        want, "README.md");
}

} // namespace
