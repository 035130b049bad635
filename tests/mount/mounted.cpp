// Mounting archives in tests, and undoing every mount whatever happened.
#include "tests/mount/mounted.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace mount_tests {

// Starts mounts for the tests, reads files through them and takes them down again. Mounted's
// constructor runs the mount program and keeps its result, and its destructor goes through
// unmount() and kills whatever daemon is left. No flag records that a mount is up: is_mounted and
// processes_naming ask /proc anew each time, so unmount() may be called again, or after a test has
// cleared the mount itself.
const char* const kFusermount = "/usr/bin/fusermount3";

std::string why_not_mountable() {
    // Opening the device, not just looking for it, also finds missing rights or a missing driver.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/fuse: ") + std::strerror(errno);
    ::close(fd);
    if (::access(kFusermount, X_OK) != 0) return std::string(kFusermount) + " is missing";
    return "";
}

fixtures::RunResult run(const std::string& program, const std::vector<std::string>& args, int seconds) {
    fixtures::RunOptions o;
    o.timeout_seconds = seconds;
    return fixtures::run_program(program, args, o);
}

bool is_mounted(const std::string& dir) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    // The kernel lists resolved paths, so a directory reached through a symbolic link would not
    // match as given.
    const std::string real = std::filesystem::weakly_canonical(dir).string();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devs, root, point;
        // The mount point is the fifth field: "36 35 0:31 / /tmp/a/mnt ro" gives /tmp/a/mnt.
        fields >> id >> parent >> devs >> root >> point;
        if (point == real) return true;
    }
    return false;
}

std::vector<pid_t> processes_naming(const std::string& word) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = d.path().filename().string();
        // Only names made of digits are processes; this also keeps std::stol below from throwing
        // on names such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is read: what was read is taken.
        const int fd = ::open((d.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::array<char, 8192> buf{};
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        ::close(fd);
        // Arguments are separated by null bytes, so the string is built by length to search beyond
        // the first one. A killed process not yet reaped has an empty command line and no longer
        // matches.
        const std::string cmd(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (pid != ::getpid() && cmd.find(word) != std::string::npos) found.push_back(pid);
    }
    return found;
}

bool wait_for(const std::function<bool()>& done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// dir_ is declared before point_ and so exists when the path is built from it. A failed mount does
// not throw; it stays in result_ for ok() to tell.
Mounted::Mounted(const std::string& archive, const std::vector<std::string>& options) : point_(dir_ / "mnt") {
    std::filesystem::create_directory(point_);
    std::vector<std::string> args{archive, point_};
    args.insert(args.end(), options.begin(), options.end());
    result_ = run(TOVRAK_MOUNT_BINARY, args);
}

bool Mounted::unmount() {
    // The lazy -z is kept for a plain unmount that was refused, as when a file is still open.
    if (is_mounted(point_) && run(kFusermount, {"-u", point_}, 10).exit_code != 0)
        run(kFusermount, {"-u", "-z", point_}, 10);
    const bool free = !is_mounted(point_);
    // The wait stands first so that the daemon gets its time to end even if the mount point is not
    // free.
    return wait_for([&] { return processes_naming(point_).empty(); }) && free;
}

Mounted::~Mounted() {
    // This body runs before dir_ is destroyed, so the mount is undone before its directory goes.
    if (!unmount())
        for (const pid_t pid : processes_naming(point_)) ::kill(pid, SIGKILL); // the daemon this object began
}

Read read_file(const std::string& path) {
    Read r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    std::array<std::uint8_t, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        // The bytes read before a failure are kept beside its errno, which is how a damaged entry
        // can be compared up to where it breaks off.
        if (n < 0) r.error = errno;
        if (n <= 0) break;
        r.bytes.insert(r.bytes.end(), buf.begin(), buf.begin() + n);
    }
    ::close(fd);
    return r;
}

} // namespace mount_tests
