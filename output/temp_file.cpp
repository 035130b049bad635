// The new bytes' file before it is complete: nameless, or named beside the output and removed on signals.
#include "output/temp_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/stream.h"
#include "console/terminal.h"

namespace extraction {
namespace {

bool g_named_only = false; // nameless files cannot be named here, or a test asked for named ones

// The temporary names of the moment, for the signal handlers to remove: each armed before its file can
// exist, disarmed once it is gone or has become the output's name. A writer of two files (an index and
// its data file) holds two at once, up to and between their renames.
struct Pending {
    volatile std::sig_atomic_t armed = 0;
    int dirfd = AT_FDCWD;
    FileName name{};
};
constexpr int kPending = 4;
std::array<Pending, kPending> g_pending;
std::array<bool, kPending> g_taken{}; // held by a TempFile, armed or not

void remove_pending() { // runs inside a signal handler: async-signal-safe calls only
    for (const Pending& p : g_pending)
        if (p.armed != 0) ::unlinkat(p.dirfd, p.name.data(), 0);
}

// Ends the run as the signal would, once the temporary of the moment is gone.
void end_on_signal(int sig) {
    remove_pending();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    std::raise(sig);
}

// The console's handlers call the exit hook; a run without them (X, B and the edits) gets these, for the
// terminating signals that it has left to their default action.
void hook_signals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = end_on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

// Arms the slot `slot`, taking a free one when it has none. With none free (more temporaries at once than
// any writer makes) the name is not armed: a signal may leave it, but no slot is shared, so none can
// remove a name that has become an output's meanwhile.
void arm(int& slot, int dirfd, const FileName& name) {
    static bool hooked = false;
    if (!hooked) {
        con::term::set_exit_hook(remove_pending);
        hook_signals();
        hooked = true;
    }
    for (int k = 0; slot < 0 && k < kPending; ++k) {
        if (g_taken[static_cast<std::size_t>(k)]) continue;
        g_taken[static_cast<std::size_t>(k)] = true;
        slot = k;
    }
    if (slot < 0) return;
    Pending& p = g_pending[static_cast<std::size_t>(slot)];
    p.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p.dirfd = dirfd;
    p.name = name;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    p.armed = 1;
}

void disarm(int slot) {
    if (slot >= 0) g_pending[static_cast<std::size_t>(slot)].armed = 0;
}

// How many runs may write files of one name into one directory at the same time.
constexpr int kSlots = 64;

// The temporary name of slot k: ".NAME.tovrak-tmp", then ".NAME.1.tovrak-tmp" and on; without NAME for a
// name too long to carry along.
void temp_name_for(const FileName& name, int slot, FileName& temp) {
    constexpr const char* kSuffix = "tovrak-tmp";
    char number[16] = "";
    if (slot > 0) std::snprintf(number, sizeof number, "%d.", slot);
    const bool fits =
        1 + std::strlen(name.data()) + 1 + std::strlen(number) + std::strlen(kSuffix) <= NAME_MAX;
    const int n = std::snprintf(temp.data(), temp.size(), ".%s%s%s%s", fits ? name.data() : "",
                                fits ? "." : "", number, kSuffix);
    if (n < 0 || static_cast<std::size_t>(n) >= temp.size()) temp[0] = '\0'; // cannot happen: it fits
}

// Every temporary file is locked (flock) by the run that writes it, for as long as it has the file open;
// a lock cannot outlive its run, so a temporary that no one holds was left by a run that was killed.
// A file system that keeps no such locks leaves its temporaries unlocked: no run can lock them to remove
// them, so none is ever taken from a live run, though one that a kill left then stays.
bool lock(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

// Whether `name` in `dirfd` still is the file open as `fd`: a run that removed a left temporary may have
// taken the name away between its creation and its lock.
bool still_named(int fd, int dirfd, const char* name) {
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::fstatat(dirfd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary file `name` if no live run holds it; true when the name is free now. What is not a
// regular file is never one of these and is left alone.
bool remove_if_left(int dirfd, const char* name) {
    const int fd = retry_openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    bool freed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        freed = !still_named(fd, dirfd, name) || ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;
    ::close(fd);
    return freed;
}

// Removes the temporaries left in the slots after `slot`, up to the first free one.
void sweep_after(int dirfd, const FileName& name, int slot) {
    FileName temp{};
    for (int k = slot + 1; k < kSlots; ++k) {
        temp_name_for(name, k, temp);
        struct stat st {};
        if (::fstatat(dirfd, temp.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        remove_if_left(dirfd, temp.data());
    }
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
    // A free slot, or one whose temporary a killed run left; slots that live runs hold are passed over.
    for (int slot = 0, tries = 0; slot < kSlots && tries < 2 * kSlots; ++tries) {
        temp_name_for(name, slot, temp_);
        arm(pending_, dirfd, temp_);
        const int fd =
            retry_openat(dirfd, temp_.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 && lock(fd) && still_named(fd, dirfd, temp_.data())) {
            named_ = true;
            sweep_after(dirfd, name, slot);
            return fd;
        }
        const int err = errno;
        disarm(pending_);
        if (fd >= 0) {
            // Its name was taken away before the lock (try the slot again), or it could not be locked
            // (it goes, and the next slot is tried).
            if (still_named(fd, dirfd, temp_.data())) {
                ::unlinkat(dirfd, temp_.data(), 0);
                ++slot;
            }
            ::close(fd);
            continue;
        }
        if (err != EEXIST) {
            errno = err;
            return -1;
        }
        if (!remove_if_left(dirfd, temp_.data())) ++slot;
    }
    errno = EEXIST;
    return -1;
}

bool TempFile::link_as(int fd, int dirfd, const char* name) { return link_nameless(fd, dirfd, name); }

bool TempFile::name_beside(int fd, int dirfd, const FileName& name) {
    named_ = true;
    if (!lock(fd)) {
        named_ = false;
        return false;
    }
    for (int slot = 0, tries = 0; slot < kSlots && tries < 2 * kSlots; ++tries) {
        temp_name_for(name, slot, temp_);
        arm(pending_, dirfd, temp_);
        if (link_nameless(fd, dirfd, temp_.data())) return true;
        if (errno != EEXIST) break;
        if (!remove_if_left(dirfd, temp_.data())) ++slot;
    }
    const int err = errno;
    settled();
    errno = err;
    return false;
}

void TempFile::settled() {
    disarm(pending_);
    if (pending_ >= 0) g_taken[static_cast<std::size_t>(pending_)] = false;
    pending_ = -1;
    named_ = false;
}

void TempFile::remove(int dirfd) {
    if (named_) ::unlinkat(dirfd, temp_.data(), 0);
    settled();
}

// Two edits of one archive that read it at once must not both replace it: the second would put its change
// over the first one's, which is then lost though it was reported done. Each locks the file it read for its
// check and its rename, so that the one that waits finds another file under the name. A lock held longer
// than any rename takes is someone else's: the archive is busy.
bool lock_as_read(int dirfd, const char* name, dev_t dev, ino_t ino, int& locked) {
    constexpr int kTries = 5000; // of 1 ms each
    locked = -1;
    // Only the file read is opened: a device put under the name meanwhile is never opened.
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dev ||
        st.st_ino != ino)
        return true;
    const int fd = retry_openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    if (::fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
        ::close(fd);
        return true;
    }
    for (int tries = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++tries) {
        if (errno != EWOULDBLOCK && errno != EINTR) break; // a file system without locks
        if (tries >= kTries) {
            ::close(fd);
            return false;
        }
        const struct timespec ms { 0, 1000000 };
        ::nanosleep(&ms, nullptr);
    }
    locked = fd;
    return true;
}

void use_named_temporaries_for_test(bool on) { g_named_only = on; }

} // namespace extraction
