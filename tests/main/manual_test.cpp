// The manual page: it renders within 80 columns, and what it says about the commands holds for the binary.
// Each statement is a line of doc/tovrak.1 beside a run that shows it; rewording one means checking it again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kPage = TOVRAK_SOURCE_DIR "/doc/tovrak.1";

// Gives an empty string when the file cannot be opened, so a missing page or a file that was not
// extracted shows up as a failed comparison, not as an exception.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Columns a line takes: one per character (the page holds no wide ones). Rendered as on a UTF-8 terminal.
std::size_t columns(const std::string& line) {
    std::size_t n = 0;
    // In UTF-8 the bytes after the first of a character have the top bits 10, so they are left
    // out. For C3 A9, C3 & C0 is C0 and counts, A9 & C0 is 80 and does not: one column for two
    // bytes.
    for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

TEST(Manual, RendersWithinEightyColumnsWithoutWarnings) {
    // The word after the shell line becomes $0, here the path of the page. Exit code 77 sets a
    // machine without man apart from a man that fails.
    const fixtures::RunResult r = fixtures::run_program(
        "/bin/sh",
        {"-c", "command -v man >/dev/null || exit 77; LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l \"$0\"",
         kPage});
    if (r.exit_code == 77) GTEST_SKIP() << "man is not installed";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Without a lower bound, empty output would pass the width loop below with nothing checked.
    ASSERT_GT(r.lines().size(), 100u);
    for (const std::string& line : r.lines()) EXPECT_LE(columns(line), 80u) << line;
}

class ManualStatements : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters to the statements: THINGS stands at 1 and 3 with different bytes,
        // LINEDEFS is entry 2, and "#20" at 4 comes before "#2" at 5.
        ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({
                                                            {"THINGS", fixtures::bytes_of("first things")},
                                                            {"LINEDEFS", fixtures::Bytes(40, 'l')},
                                                            {"THINGS", fixtures::bytes_of("second things")},
                                                            {"#20", fixtures::bytes_of("twenty")},
                                                            {"#2", fixtures::bytes_of("two")},
                                                            {"DEHACKED", fixtures::bytes_of("patch")},
                                                        })));
        ASSERT_TRUE(fixtures::write_file(dir / "junk.bin", fixtures::Bytes(100, 0)));
    }
    fixtures::RunResult run(const std::vector<std::string>& args) {
        return fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path()});
    }
    // The binary goes in as $0, so a line can place it behind a pipe without quoting its path.
    fixtures::RunResult shell(const std::string& line) {
        return fixtures::run_program("/bin/bash", {"-c", line, TOVRAK_BINARY}, {.cwd = dir.path()});
    }
    // The statements share one directory, so a file left by an earlier run could satisfy a later
    // check. Removing a file that is not there is no error, so this also serves the first call.
    void fresh_output() {
        std::filesystem::remove(dir / "THINGS");
        std::filesystem::remove(dir / "DEHACKED");
    }
    fixtures::TempDir dir;
};

TEST_F(ManualStatements, HoldForTheBinary) {
    const std::string page = read_all(kPage);
    const Lines opening = {"-TovRak by the Tovrak team-", "Opening [x.wad]"};
    struct Statement {
        // Must match a whole line of the page's source, since the search puts a line end on both
        // sides.
        std::string line; // as it stands in the page
        std::function<void()> holds;
    };
    const std::vector<Statement> statements = {
        {"It prints nothing of its own, only the banner and the",
         [&] {
             const fixtures::RunResult r = run({"x.wad", "C"});
             EXPECT_EQ(r.exit_code, 4);
             EXPECT_EQ(r.lines(), opening);
             EXPECT_EQ(r.err, "");
         }},
        {"Ends the run with exit code 2 and prints nothing of its own (the banner and the Opening line, as "
         "for",
         [&] {
             const fixtures::RunResult r = run({"x.wad", "V"});
             EXPECT_EQ(r.exit_code, 2);
             EXPECT_EQ(r.lines(), opening);
         }},
        {"print no banner; for such an archive they say what failed in one line on standard error and end "
         "with exit",
         [&] {
             for (const char* command : {"L", "P"}) {
                 const fixtures::RunResult r = run({"junk.bin", command, "THINGS"});
                 EXPECT_EQ(r.exit_code, 1);
                 EXPECT_EQ(r.out, "");
                 EXPECT_EQ(r.err, "tovrak: junk.bin: not a known archive format\n");
             }
         }},
        {"extracts the first THINGS only.",
         [&] {
             fresh_output();
             // A single plain name, in lower case, finds THINGS and stops at entry 1.
             const fixtures::RunResult r = run({"x.wad", "E", "things"});
             EXPECT_EQ(r.lines().back(), "1 files extracted.");
             EXPECT_EQ(read_all(dir / "THINGS"), "first things");
         }},
        {"the directory and extracts every entry that matches, the later entry of a name over the earlier:",
         [&] {
             fresh_output();
             // With two names the count is 3: both THINGS and DEHACKED. Entry 3 is written over
             // entry 1, so the second bytes remain.
             const fixtures::RunResult r = run({"x.wad", "E", "things", "dehacked"});
             EXPECT_EQ(r.lines().back(), "3 files extracted.");
             EXPECT_EQ(read_all(dir / "THINGS"), "second things");
             EXPECT_EQ(read_all(dir / "DEHACKED"), "patch");
         }},
        {"which takes the first entry whose name begins so.",
         [&] {
             // "#2*" is taken as a name pattern and meets "#20" first, while "#2" alone is a
             // number and gives LINEDEFS, not the entry of that name.
             EXPECT_EQ(run({"x.wad", "P", "#2*"}).out, "twenty");
             EXPECT_EQ(run({"x.wad", "P", "#2"}).out, std::string(40, 'l')); // entry number 2
         }},
        {"its bytes are then held in a nameless temporary file in",
         [&] {
             // Through cat, standard input is a pipe, which cannot seek. The listing starts with
             // 4, the place of "#20".
             const fixtures::RunResult r = shell("cat x.wad | \"$0\" /dev/stdin L '#2*'");
             EXPECT_EQ(r.exit_code, 0);
             EXPECT_EQ(r.out.substr(0, 2), "4\t") << r.out;
         }},
        {"code: an unknown option",
         [&] {
             const fixtures::RunResult r = run({"-l", "x.wad"});
             EXPECT_EQ(r.exit_code, 0);
             EXPECT_EQ(r.lines().back(), "Unknown file type !");
             EXPECT_NE(r.err.find("unknown option '-l'"), std::string::npos) << r.err;
         }},
    };
    for (const Statement& s : statements) {
        SCOPED_TRACE(s.line);
        // A failed search does not end the loop: the run is still checked, so a reworded line and
        // a changed behaviour are reported separately.
        EXPECT_NE(page.find("\n" + s.line + "\n"), std::string::npos) << "the page no longer says it";
        s.holds();
    }
}

} // namespace
