// Where extracted bytes go and what is claimed of them, through the binary: devices under an entry's name,
// entries that run past the archive's end, names longer than a host file name, levels refused on the way.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::RunResult;

RunResult run(const fixtures::TempDir& dir, const std::vector<std::string>& args) {
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, {.cwd = dir.path(), .timeout_seconds = 30});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    return r;
}

TEST(DeviceOutput, ADeviceThatRefusesTheKernelsCopyGetsPlainWritesAndTheirRealError) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"FULL", Bytes(5000, 'f')}})));
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    // The device /dev/full is: its driver takes no sendfile, and every write fails for want of room.
    for (const char* at : {"FULL", "out/FULL"}) {
        if (::mknod((dir / at).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "no device nodes can be made here";
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"x.wad", "E", "full"},
                                                 std::vector<std::string>{"x.wad", "ED", "out", "full"}}) {
        SCOPED_TRACE(args[1]);
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        const std::string shown = args[1] == "E" ? "FULL" : "out\\FULL";
        EXPECT_NE(r.out.find("Error writing [" + shown + "]: No space left on device"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("0 files extracted."), std::string::npos) << r.out;
    }
    for (const char* at : {"FULL", "out/FULL"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / at).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << at << ": a device is written into, never replaced";
    }
    EXPECT_EQ(fixtures::tree(dir.path()), (std::set<std::string>{"x.wad", "FULL", "out", "out/FULL"}));
}

} // namespace
