// What the writers say of what happened: the hard links an edit leaves with the old bytes, the files below
// a manifest's directory that a build leaves out, and the messages of refusals that used to mislead.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args,
              fixtures::RunOptions opt = {}) {
    opt.cwd = dir.path();
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
    EXPECT_FALSE(r.timed_out);
    return r;
}

Bytes small_wad() { return fixtures::build_pwad({{"ONE", Bytes(5, 1)}, {"TWO", Bytes(40, 2)}}); }

// An edit gives the archive's name to a new file: a second name of the old one keeps the old bytes, and
// the edit says so; an archive of one name hears nothing.
TEST(Telling, AnEditOfAnArchiveWithOtherHardLinksSaysTheyKeepTheOldBytes) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", small_wad()));
    ASSERT_EQ(::link((dir / "x.wad").c_str(), (dir / "y.wad").c_str()), 0);
    ASSERT_EQ(::link((dir / "x.wad").c_str(), (dir / "z.wad").c_str()), 0);
    const RunResult r = run(dir, {"x.wad", "N", "ONE", "UNO"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err,
              "tovrak: x.wad: x.wad was replaced by a new file: its 2 other hard links still hold the old "
              "bytes\n");
    EXPECT_EQ(fixtures::read_bytes(dir / "y.wad"), small_wad());
    EXPECT_EQ(run(dir, {"x.wad", "L", "UNO"}).exit_code, 0);

    const RunResult again = run(dir, {"x.wad", "D", "TWO"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
}

} // namespace
