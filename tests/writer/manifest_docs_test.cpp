// The manual's MANIFEST section against the words the manifest's reader and writer take: a line form or a
// field added, renamed or dropped on either side fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/formats/table.h"
#include "tests/fixtures/files.h"
#include "writer/manifest_keys.h"

namespace {

// The section's lines.
std::vector<std::string> manifest_section() {
    std::istringstream in(fixtures::read_text(TOVRAK_SOURCE_DIR "/doc/tovrak.1"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH ", 0) == 0) inside = line == ".SH MANIFEST";
        if (inside) lines.push_back(line);
    }
    return lines;
}

// The first group of every line `form` matches.
std::set<std::string> named(const std::vector<std::string>& lines, const std::regex& form) {
    std::set<std::string> out;
    std::smatch m;
    for (const std::string& line : lines)
        if (std::regex_search(line, m, form)) out.insert(m[1]);
    return out;
}

template <class Keys> std::set<std::string> as_set(const Keys& keys) {
    std::set<std::string> out;
    for (const std::string_view k : keys) out.emplace(k);
    return out;
}

TEST(ManifestDocs, TheManualGivesEachLineFormAndFieldTheReaderTakes) {
    namespace keys = manifest::keys;
    const std::vector<std::string> lines = manifest_section();
    ASSERT_FALSE(lines.empty());
    // `archive KEY value` lines, the formats' own (`"key value"` in italics) aside.
    EXPECT_EQ(named(lines, std::regex("^\\.BI \"" + std::string(keys::kArchive) + "\t([a-z]+)\t\"")),
              as_set(keys::kArchiveKeys));
    EXPECT_EQ(named(lines, std::regex("^\\.BI \"" + std::string(keys::kGap) +
                                      "\t\" \"offset length \" \"([a-z]+) \"")),
              as_set(std::array{keys::kHex, keys::kFile}));
    EXPECT_EQ(named(lines, std::regex("^\\.BI ([a-z]+)= ")), as_set(keys::kEntryKeys));
    EXPECT_EQ(named(lines, std::regex("^\\.BI \"(" + std::string(keys::kEntry) + ")\t\" ")).size(), 1u);
    EXPECT_EQ(named(lines, std::regex("^\\.BR (" + std::string(keys::kFormat) + ") \\.$")).size(), 1u);
}

// The format line's words as the section lists them, in the table's order: the words of the .BR and .RB
// lines from "a word of" on to "after the word", their quoted text (commas, a format's name) aside.
TEST(ManifestDocs, TheManualNamesEveryFormatsWordInTableOrder) {
    std::string listed;
    bool inside = false;
    for (const std::string& line : manifest_section()) {
        if (line.find("a word of") != std::string::npos) inside = true;
        if (inside && line.rfind("after the word", 0) == 0) break;
        if (inside && (line.rfind(".BR ", 0) == 0 || line.rfind(".RB ", 0) == 0))
            listed += std::regex_replace(line.substr(4), std::regex("\"[^\"]*\"|,"), " ") + " ";
    }
    std::string want;
    for (const formats::Format* f : formats::kFormats) want += std::string(f->word) + " ";
    std::string got;
    std::istringstream words(listed);
    for (std::string w; words >> w;) got += w + " ";
    EXPECT_EQ(got, want);
}

} // namespace
