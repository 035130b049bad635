// Mounting archives in tests: tovrak-mount run as a user runs it, the mount always undone when the object
// goes (also when a check failed), and nothing waited for without a limit.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace mount_tests {

// Why mounts cannot be tested here (no /dev/fuse, no fusermount3), or "" when they can.
std::string why_not_mountable();

#define SKIP_WITHOUT_FUSE()                                                                                  \
    do {                                                                                                     \
        if (const std::string why = mount_tests::why_not_mountable(); !why.empty())                          \
            GTEST_SKIP() << "FUSE is missing here (" << why << "): the mount is not tested";                 \
    } while (0)

extern const char* const kFusermount;

// Runs a program with a time limit (tovrak, tovrak-mount, fusermount3, sh).
fixtures::RunResult run(const std::string& program, const std::vector<std::string>& args, int seconds = 20);

// Whether `dir` is a mount point now (from /proc/self/mountinfo; never touches the mount itself).
bool is_mounted(const std::string& dir);

// The processes whose command line names `word` (a test's own temporary path).
std::vector<pid_t> processes_naming(const std::string& word);

// Waits up to `seconds` for `done` to hold.
bool wait_for(const std::function<bool()>& done, int seconds = 5);

// A mount point of its own below a temporary directory; the archive mounted on it in the background
// (`options` added to the command line). Unmounted when the object goes.
class Mounted {
public:
    Mounted(const std::string& archive, const std::vector<std::string>& options = {});
    ~Mounted();
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    const fixtures::RunResult& result() const { return result_; }
    bool ok() const { return result_.exit_code == 0 && is_mounted(point_); }
    const std::string& point() const { return point_; }
    std::string operator/(const std::string& path) const { return point_ + "/" + path; }
    // Unmounts; true when the mount point is free again and no mount process is left.
    bool unmount();

private:
    fixtures::TempDir dir_;
    std::string point_;
    fixtures::RunResult result_;
};

// A file's bytes read through the system, and the errno of a read that failed (0 when none did).
struct Read {
    fixtures::Bytes bytes;
    int error = 0;
};
Read read_file(const std::string& path);

} // namespace mount_tests
