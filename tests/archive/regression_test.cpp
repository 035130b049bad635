// Inputs that once crashed or hung the program, each with what used to go wrong.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

using namespace fixtures;

namespace {

const std::string kBinary = TOVRAK_BINARY;

RunResult run_in(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions opt;
    opt.cwd = dir.path();
    opt.timeout_seconds = 20;
    return run_program(kBinary, args, opt);
}

// The archive was opened with a blocking open: a named pipe given as the archive kept the program waiting
// for a writer that never came, before it had shown anything.
TEST(Regression, ANamedPipeAsTheArchiveIsRefusedAtOnce) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "pipe.wad").c_str(), 0644), 0);
    const RunResult r = run_in(tmp, {"pipe.wad", "C"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Unknown file type !"), std::string::npos) << r.out;
}

// Detection takes a RollCage data file that can be opened without waiting, but extraction opened it with a
// blocking open: a named pipe beside the index as its data file kept E waiting for a writer forever.
TEST(Regression, ANamedPipeAsTheRollCageDataFileFailsTheEntryInsteadOfWaiting) {
    TempDir tmp;
    const RollArchive roll =
        build_roll({{"", bytes_of("aaaa")}, {"", bytes_of("bb")}, {"", {}}, {"", bytes_of("c")}});
    ASSERT_TRUE(write_file(tmp / "city.idx", roll.index));
    ASSERT_EQ(::mkfifo((tmp / "city.img").c_str(), 0644), 0);
    const RunResult r = run_in(tmp, {"city.idx", "E", "*"});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    // Only the empty entry needs nothing from the data file.
    EXPECT_NE(r.out.find("1 files extracted."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error reading [CITY\\FILE1]"), std::string::npos) << r.out;
}

} // namespace
