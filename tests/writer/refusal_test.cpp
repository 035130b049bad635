// B and the edits refuse a plan that breaks one of the format's rules in the same words: the reason, worded
// with the format's title, and before it only where the refusal points (the manifest's line, the archive).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"
#include "tests/fixtures/variable_formats.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

using fixtures::run;

TEST(PlanRules, BAndTheEditsRefuseABrokenRuleInTheSameWords) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "m.wad",
                                     fixtures::build_pwad({{"MAP01", {}}, {"THINGS", Bytes(100, 1)}})));
    ASSERT_TRUE(fixtures::write_file(dir / "s.dat",
                                     fixtures::build_moor3({{"A", Bytes(3, 1)}, {"****", {}}}, false)));
    ASSERT_TRUE(fixtures::write_file(
        dir / "one.pak", fixtures::build_dune2({{"A.VOC", Bytes(100, 1)}, {"B.VOC", Bytes(100, 2)}})));
    fixtures::write_text(dir / "x", "bytes");
    // Larger than 32-bit sizes reach, without the bytes: a sparse file.
    const int big = ::open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(big, 0);
    ASSERT_EQ(::ftruncate(big, off_t{5} << 30), 0);
    ::close(big);
    struct Row {
        const char* rule;
        std::string manifest;          // B's request, built as b.out
        std::vector<std::string> edit; // the edit that breaks the same rule
        std::string reason;            // what both say, after where it points
    };
    const std::vector<Row> rows = {
        {"a name longer than the format's names",
         "format\tpwad\nNINECHARS\tx\n",
         {"m.wad", "N", "#1", "NINECHARS"},
         " is 9 bytes long, where PWAD names take at most 8"},
        {"an entry where the format does not allow it",
         "format\tdat\nA\tx\n****\tx\nNEW\tx\n",
         {"s.dat", "A", "NEW", "x"},
         "entry #2 out of place: an entry named **** ends the directory"},
        {"fewer entries than the format takes",
         "format\tdune2\n",
         {"one.pak", "D", "*"},
         "the archive would hold 0 entries, fewer than Dune 2 PAK takes (1)"},
        {"an entry larger than the format's sizes reach",
         "format\tpwad\nBIG\tbig\n",
         {"m.wad", "R", "#1", "big"},
         "big is larger than PWAD's 32-bit sizes reach"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        fixtures::write_text(dir / "request.tsv", row.manifest);
        const RunResult built = run(dir, {"b.out", "B", "request.tsv"});
        EXPECT_EQ(built.exit_code, 1) << built.err;
        EXPECT_NE(built.err.find("tovrak: request.tsv"), std::string::npos) << built.err;
        EXPECT_NE(built.err.find(row.reason), std::string::npos) << built.err;
        const std::string before = fixtures::read_text(dir / row.edit[0]);
        const RunResult edited = run(dir, row.edit);
        EXPECT_EQ(edited.exit_code, 1) << edited.err;
        EXPECT_NE(edited.err.find("tovrak: " + row.edit[0] + ": "), std::string::npos) << edited.err;
        EXPECT_NE(edited.err.find(row.reason), std::string::npos) << edited.err;
        EXPECT_TRUE(fixtures::read_text(dir / row.edit[0]) == before);
        EXPECT_NE(::access((dir / "b.out").c_str(), F_OK), 0);
    }
}

} // namespace
