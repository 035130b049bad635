// The new bytes' file before it is complete: nameless, or named beside the output and removed on signals.
#include "archive/temp_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "archive/stream.h"
#include "console/terminal.h"

namespace extraction {
namespace {

bool g_named_only = false; // nameless files cannot be named here, or a test asked for named ones

// The temporary name of the moment, for the signal handlers to remove: armed before the file can exist,
// disarmed once it is gone or has become the output's name.
struct Pending {
    volatile std::sig_atomic_t armed = 0;
    int dirfd = AT_FDCWD;
    FileName name{};
};
Pending g_pending;

void remove_pending() { // runs inside a signal handler: async-signal-safe calls only
    if (g_pending.armed != 0) ::unlinkat(g_pending.dirfd, g_pending.name.data(), 0);
}

void arm(int dirfd, const FileName& name) {
    static bool hooked = false;
    if (!hooked) {
        con::term::set_exit_hook(remove_pending);
        hooked = true;
    }
    g_pending.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending.dirfd = dirfd;
    g_pending.name = name;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_pending.armed = 1;
}

// ".NAME.tovrak-tmp", or ".tovrak-tmp" for a name too long to carry along.
void temp_name_for(const FileName& name, FileName& temp) {
    constexpr const char* kSuffix = ".tovrak-tmp";
    const bool fits = 1 + std::strlen(name.data()) + std::strlen(kSuffix) <= NAME_MAX;
    const int n = std::snprintf(temp.data(), temp.size(), ".%s%s", fits ? name.data() : "tovrak-tmp",
                                fits ? kSuffix : "");
    if (n < 0 || static_cast<std::size_t>(n) >= temp.size()) temp[0] = '\0'; // cannot happen: it fits
}

// Names a nameless file. Linking a descriptor by itself needs a privilege on older kernels; its /proc name
// serves there.
bool link_nameless(int fd, int dirfd, const char* target) {
    static bool via_proc = false;
    if (!via_proc) {
        if (::linkat(fd, "", dirfd, target, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
    }
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dirfd, target, AT_SYMLINK_FOLLOW) == 0) {
        via_proc = true;
        return true;
    }
    if (errno == ENOENT && ::faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) != 0) {
        g_named_only = true; // no way to name such a file here: the next ones are named from the start
        errno = EOPNOTSUPP;
    }
    return false;
}

} // namespace

int TempFile::create(int dirfd, const FileName& name) {
    named_ = false;
    if (!g_named_only) {
        const int fd = retry_openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // Anything but "not offered here" (a directory that takes no file, a full disk) is the answer.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    temp_name_for(name, temp_);
    arm(dirfd, temp_);
    ::unlinkat(dirfd, temp_.data(), 0); // left by a run that was killed
    const int fd =
        retry_openat(dirfd, temp_.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        g_pending.armed = 0;
        errno = err;
        return -1;
    }
    named_ = true;
    return fd;
}

bool TempFile::link_as(int fd, int dirfd, const char* name) { return link_nameless(fd, dirfd, name); }

bool TempFile::name_beside(int fd, int dirfd, const FileName& name) {
    temp_name_for(name, temp_);
    arm(dirfd, temp_);
    named_ = true;
    if (link_nameless(fd, dirfd, temp_.data())) return true;
    // A temporary file of that name left by a run that was killed: it goes.
    if (errno == EEXIST && ::unlinkat(dirfd, temp_.data(), 0) == 0 && link_nameless(fd, dirfd, temp_.data()))
        return true;
    const int err = errno;
    settled();
    errno = err;
    return false;
}

void TempFile::settled() {
    if (named_) g_pending.armed = 0;
    named_ = false;
}

void TempFile::remove(int dirfd) {
    if (named_) ::unlinkat(dirfd, temp_.data(), 0);
    settled();
}

void use_named_temporaries_for_test(bool on) { g_named_only = on; }

} // namespace extraction
