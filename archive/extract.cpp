// Extraction of the current entry into a file of its own.
//
// What the user sees follows 20000-byte chunks: "Copying.. " and the percentage before each full chunk.
// Underneath, the bytes move in large steps: the kernel's own copy where they pass through unchanged from a
// page-aligned place, otherwise one fixed buffer, in which WTN's scrambling is also undone. Data that the
// archive cannot supply (it ends early) become zero bytes, left as a hole at the end of the file.
//
// Nothing the user had is lost by a failed or interrupted extraction, and no part of a new file ever stands
// under the output's name: the bytes go into a file without a name, which is named (or renamed over the old
// file) only when it is complete. A device or other special file is written into and never removed.
#include "archive/extract.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/hostpath.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "console/terminal.h"

namespace {

using extraction::kChunk;

// One step of the copy covers this many full chunks; the percentages of a step are drawn before it.
constexpr std::uint32_t kChunksPerStep = 52;
constexpr std::size_t kStep = std::size_t{kChunksPerStep} * kChunk; // 1 040 000 bytes
constexpr std::uint8_t kWtnMask = 0x88;
constexpr std::uint64_t kPageAlign = 4096;

// The one copy buffer, static so that the extraction allocates nothing and keeps its memory fixed.
std::array<unsigned char, kStep> g_buf;

// What part of a data file the buffer holds, so that small entries stored one after another are read in
// one go. The file is known by its identity, size and change time, so that another file, or the same file
// changed since, is never served from it.
struct Window {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::uint64_t start = 0;
    std::size_t len = 0;

    static bool same(const struct stat& st, dev_t dev, ino_t ino, off_t size, const timespec& mtime) {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
               st.st_mtim.tv_nsec == mtime.tv_nsec;
    }
    bool holds(int fd) const {
        struct stat st {};
        return valid && ::fstat(fd, &st) == 0 && same(st, dev, ino, size, mtime);
    }
    bool covers(std::uint64_t pos) const { return valid && pos >= start && pos - start < len; }
    void keep(int fd, std::uint64_t from, std::size_t n) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        valid = true;
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        start = from;
        len = n;
    }
    void forget() { valid = false; }
};
Window g_window;

// Prints a message with one name through Msg; a text that would not fit is shown without its name.
void msg_name(CVeskFiles& v, const char* fmt, const char* name) {
    char str[CVeskFiles::kNameSize * 2 + 96];
    const int n = std::snprintf(str, sizeof str, fmt, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof str) {
        v.Msg("Error: message too long");
        return;
    }
    v.Msg(str);
}

void msg_error(CVeskFiles& v, const char* what, const char* name, int err) {
    char str[CVeskFiles::kNameSize * 2 + 96];
    const int n = std::snprintf(str, sizeof str, "%s [%s]: %s", what, name, std::strerror(err));
    v.Msg(n >= 0 && static_cast<std::size_t>(n) < sizeof str ? str : what);
}

int retry_openat(int dirfd, const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::openat(dirfd, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether `st` is one of the files the archive is read from: the archive, or for RollCage the data file.
// Neither is ever replaced, or an entry named like its own archive would take the archive's place.
bool reads_from(const CVeskFiles& v, const struct stat& st) {
    if (v.veskf.is_file(st)) return true;
    const char* data = v.VeskfInfo.datafile.data();
    struct stat d {};
    return data[0] != '\0' && ::stat(data, &d) == 0 && d.st_dev == st.st_dev && d.st_ino == st.st_ino;
}

bool g_named_only = false; // O_TMPFILE files cannot be linked in here, or a test asked for named ones

// The named temporary file of the moment, for the signal handlers to remove: armed before the file can
// exist, disarmed once it is gone or has taken the output's name.
struct Pending {
    volatile std::sig_atomic_t armed = 0;
    int dirfd = AT_FDCWD;
    std::array<char, NAME_MAX + 1> name{};
};
Pending g_pending;

void remove_pending() { // runs inside a signal handler
    if (g_pending.armed != 0) ::unlinkat(g_pending.dirfd, g_pending.name.data(), 0);
}

void arm(int dirfd, const std::array<char, NAME_MAX + 1>& name) {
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

void disarm() { g_pending.armed = 0; }

// The temporary name beside `name`: ".NAME.tovrak-tmp", or ".tovrak-tmp" when the name is too long to
// carry along. Always the same for one output, so a run that was killed leaves nothing that the next one
// does not remove.
void temp_name_for(const std::array<char, NAME_MAX + 1>& name, std::array<char, NAME_MAX + 1>& temp) {
    constexpr const char* kSuffix = ".tovrak-tmp";
    const std::size_t len = std::strlen(name.data());
    const bool fits = 1 + len + std::strlen(kSuffix) <= NAME_MAX;
    const int n = std::snprintf(temp.data(), temp.size(), ".%s%s", fits ? name.data() : "tovrak-tmp", fits ? kSuffix : "");
    if (n < 0 || static_cast<std::size_t>(n) >= temp.size()) std::snprintf(temp.data(), temp.size(), ".tovrak-tmp");
}

// Whether opening a nameless file failed because the file system (or the kernel) has none.
bool no_nameless_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

} // namespace

bool extraction::OutputFile::open(int dirfd, const char* name, const CVeskFiles& archive) {
    abandon();
    return open_in(dirfd, name, archive);
}

// The common case, a name that does not exist yet, costs one nameless create here and one link at the end;
// what stands under the name is looked at only when the name turns out to be taken.
bool extraction::OutputFile::open_in(int dirfd, const char* name, const CVeskFiles& archive) {
    const int n = std::snprintf(name_.data(), name_.size(), "%s", name);
    if (n <= 0 || static_cast<std::size_t>(n) >= name_.size()) {
        errno = n <= 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    dirfd_ = dirfd;
    archive_ = &archive;
    refused_ = false;
    if (create()) return true;
    const int err = errno;
    // The directory takes no new file: what stands under the name may still be written as it is.
    struct stat st {};
    if ((err != EACCES && err != EPERM) || ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        errno = err;
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // Overwritten in place, as a file is written when it cannot be replaced.
        if (reads_from(archive, st) || ::faccessat(dirfd, name, W_OK, AT_EACCESS) != 0) {
            errno = err;
            return false;
        }
        const int fd = retry_openat(dirfd, name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        kind_ = Kind::InPlace;
        fd_ = fd;
        regular_ = true;
        return true;
    }
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : err;
        return false;
    }
    const int fd = open_special();
    if (fd < 0) return false;
    kind_ = Kind::Direct;
    fd_ = fd;
    regular_ = false;
    return true;
}

bool extraction::OutputFile::open_path(const char* path, const CVeskFiles& archive) {
    abandon();
    const char* where = path;
    char real[PATH_MAX];
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        struct stat to = st;
        if (S_ISLNK(st.st_mode) && ::stat(path, &to) != 0) return false;
        if (S_ISDIR(to.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(to.st_mode)) {
            // /dev/stdout, /dev/null, a named pipe: written into, waiting for a pipe's reader as any writer does.
            const int fd = retry_openat(AT_FDCWD, path, O_WRONLY | O_CLOEXEC);
            if (fd < 0) return false;
            kind_ = Kind::Direct;
            fd_ = fd;
            regular_ = false;
            return true;
        }
        // Through a link, the file it points to is the list, and that file is the one replaced.
        if (S_ISLNK(st.st_mode)) {
            if (::realpath(path, real) == nullptr) return false;
            where = real;
        }
    }
    const char* slash = std::strrchr(where, '/');
    const char* base = slash != nullptr ? slash + 1 : where;
    char dir[PATH_MAX];
    const int n = slash == nullptr ? std::snprintf(dir, sizeof dir, ".")
                  : slash == where ? std::snprintf(dir, sizeof dir, "/")
                                   : std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - where), where);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof dir) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (base[0] == '\0') {
        errno = EISDIR;
        return false;
    }
    own_dirfd_ = retry_openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (own_dirfd_ < 0) return false;
    if (open_in(own_dirfd_, base, archive)) return true;
    const int err = errno;
    abandon();
    errno = err;
    return false;
}

// Makes the new file: nameless where the file system offers it, else named beside the output. Opened for
// reading too, so that its bytes can still go into a device found under the name at the end.
bool extraction::OutputFile::create() {
    int err = 0;
    if (!g_named_only) {
        const int fd = retry_openat(dirfd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            kind_ = Kind::Nameless;
            fd_ = fd;
            regular_ = true;
            return true;
        }
        err = errno;
        if (!no_nameless_files(err)) return false;
    }
    temp_name_for(name_, temp_);
    arm(dirfd_, temp_);
    ::unlinkat(dirfd_, temp_.data(), 0); // left by a run that was killed
    const int fd = retry_openat(dirfd_, temp_.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        disarm();
        errno = err;
        return false;
    }
    kind_ = Kind::Named;
    fd_ = fd;
    regular_ = true;
    return true;
}

// A device, a pipe or a socket under the output name, opened to be written into. Opening does not wait for
// a pipe's reader.
int extraction::OutputFile::open_special() const {
    const int fd = retry_openat(dirfd_, name_.data(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EAGAIN; // not what it was a moment ago
        return -1;
    }
    return fd;
}

// Gives the nameless file the name `target`. Linking a descriptor by itself needs a privilege on older
// kernels; its /proc name serves there.
bool extraction::OutputFile::link_nameless(const char* target) {
    static bool via_proc = false;
    if (!via_proc) {
        if (::linkat(fd_, "", dirfd_, target, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
    }
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, proc, dirfd_, target, AT_SYMLINK_FOLLOW) == 0) {
        via_proc = true;
        return true;
    }
    if (errno == ENOENT && ::faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) != 0) {
        g_named_only = true; // no way to name such a file here: the next ones are named from the start
        errno = EOPNOTSUPP;
    }
    return false;
}

// Gives the complete file its name, when that name is free.
bool extraction::OutputFile::take_free_name() {
    if (kind_ == Kind::Nameless) return link_nameless(name_.data());
    if (::renameat2(dirfd_, temp_.data(), dirfd_, name_.data(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // No rename that keeps an existing name: a link does the same, then the temporary name goes.
    if (::linkat(dirfd_, temp_.data(), dirfd_, name_.data(), 0) != 0) return false;
    ::unlinkat(dirfd_, temp_.data(), 0);
    return true;
}

// Puts the complete file in the place of what stands under the name: a regular file or a link is replaced,
// a device or pipe gets the bytes, a directory or one of the archive's own files refuses them.
extraction::OutputFile::Placed extraction::OutputFile::take_taken_name() {
    struct stat st {};
    if (::fstatat(dirfd_, name_.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Placed::Not; // ENOENT: again
    refused_ = true;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return Placed::Not;
    }
    if (S_ISREG(st.st_mode)) {
        if (reads_from(*archive_, st)) {
            errno = EBUSY;
            return Placed::Not;
        }
        // Replacing is writing the file: refuse what could not be written in place.
        if (::faccessat(dirfd_, name_.data(), W_OK, AT_EACCESS) != 0) return Placed::Not;
        // The new file takes over the old one's owner and permissions, as writing into it would keep them.
        static const uid_t uid = ::geteuid();
        static const gid_t gid = ::getegid();
        if ((st.st_uid != uid || st.st_gid != gid) && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Only a privileged user may give a file away; the new file then stays the user's own.
        }
        ::fchmod(fd_, st.st_mode & 0777);
    } else if (!S_ISLNK(st.st_mode)) {
        return write_into_special() ? Placed::IntoSpecial : Placed::Not;
    }
    refused_ = false;
    if (kind_ == Kind::Nameless) {
        // Named beside the output first, then put in its place; the signal handlers remove that name.
        temp_name_for(name_, temp_);
        arm(dirfd_, temp_);
        if (!link_nameless(temp_.data())) {
            if (errno != EEXIST || ::unlinkat(dirfd_, temp_.data(), 0) != 0 || !link_nameless(temp_.data())) {
                const int err = errno;
                disarm();
                errno = err;
                return Placed::Not;
            }
        }
        kind_ = Kind::Named; // from here on, a failure removes the name beside the output
    }
    return replace_by_temp() ? Placed::Named : Placed::Not;
}

// Puts the complete file under its temporary name in the old one's place in one step. Exchanging the two
// names and then removing the old file under the temporary name spares the flush that some file systems
// start when a rename replaces a file; where exchanging is not offered, a plain rename does the same.
bool extraction::OutputFile::replace_by_temp() {
    if (::renameat2(dirfd_, temp_.data(), dirfd_, name_.data(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        return ::renameat(dirfd_, temp_.data(), dirfd_, name_.data()) == 0;
    }
    if (::unlinkat(dirfd_, temp_.data(), 0) == 0) return true;
    // Not the file it was a moment ago (a directory put there meanwhile): give the name back to it.
    const int err = errno;
    ::renameat2(dirfd_, temp_.data(), dirfd_, name_.data(), RENAME_EXCHANGE);
    refused_ = true;
    errno = err;
    return false;
}

// A device or pipe stands under the name: it gets the bytes, and the new file goes.
bool extraction::OutputFile::write_into_special() {
    const int out = open_special();
    if (out < 0) return false;
    refused_ = false;
    off_t at = 0;
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    bool ok = size >= 0;
    while (ok && at < size) {
        const ssize_t n = ::sendfile(out, fd_, &at, static_cast<std::size_t>(size - at));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (n == 0) errno = EIO;
    }
    const int err = errno;
    ::close(out);
    errno = err;
    return ok;
}

bool extraction::OutputFile::commit() {
    Placed placed = Placed::Not;
    if (kind_ == Kind::InPlace || kind_ == Kind::Direct) placed = Placed::Named;
    for (int attempt = 0; attempt < 3 && placed == Placed::Not; ++attempt) {
        if (take_free_name()) {
            placed = Placed::Named;
            break;
        }
        if (errno != EEXIST) break;
        placed = take_taken_name();
        if (refused_ || errno != ENOENT) break; // ENOENT: the name came free again meanwhile
    }
    if (placed != Placed::Named) {
        // A failure, or the bytes went into a device under the name: the new file goes.
        const int err = errno;
        abandon();
        errno = err;
        return placed == Placed::IntoSpecial;
    }
    if (kind_ == Kind::Named) disarm(); // its temporary name is gone
    const int fd = fd_;
    fd_ = -1;
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    const int err = errno;
    forget();
    errno = err;
    return closed;
}

void extraction::OutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (kind_ == Kind::Named) {
        ::unlinkat(dirfd_, temp_.data(), 0);
        disarm();
    }
    forget();
}

void extraction::OutputFile::forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
    if (own_dirfd_ >= 0) ::close(own_dirfd_);
    own_dirfd_ = -1;
    dirfd_ = AT_FDCWD;
}

void extraction::use_named_temporaries_for_test(bool on) { g_named_only = on; }

namespace {

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The copy of one entry's bytes from the file that holds them into the output.
class Copier {
public:
    enum class Status { Ok, ReadError, WriteError };

    // The kernel's copy is used where it is fast: between page-aligned places of the two files. From an
    // unaligned place it moves the bytes more slowly than reads and writes through the buffer.
    Copier(int src, std::uint64_t offset, const extraction::OutputFile& out, bool wtn)
        : src_(src), src_off_(offset), dst_(out.fd()), regular_(out.regular()), wtn_(wtn),
          kernel_copy_(!wtn && offset % kPageAlign == 0) {
        if (wtn_ || !g_window.holds(src_)) g_window.forget();
    }

    int error() const { return err_; }

    // Copies n bytes, or zero bytes for what lies past the source's end.
    Status copy(std::size_t n) {
        while (n > 0) {
            if (src_end_) {
                zeros_ += n;
                return Status::Ok;
            }
            const std::size_t ask = n < kStep ? n : kStep;
            std::size_t got = 0;
            const Status s = kernel_copy_ ? copy_in_kernel(ask, got) : copy_through_buffer(ask, got);
            if (s != Status::Ok) return s;
            n -= got;
        }
        return Status::Ok;
    }

    // Writes the zero bytes owed at the end: a hole in a regular file, written zeros elsewhere.
    Status finish(std::uint64_t total) {
        if (zeros_ == 0) return Status::Ok;
        if (regular_) {
            if (::ftruncate(dst_, static_cast<off_t>(total)) == 0) return Status::Ok;
            return fail(Status::WriteError);
        }
        g_window.forget();
        std::memset(g_buf.data(), 0, g_buf.size());
        while (zeros_ > 0) {
            const std::size_t n = zeros_ < g_buf.size() ? static_cast<std::size_t>(zeros_) : g_buf.size();
            if (!write_all(dst_, g_buf.data(), n)) return fail(Status::WriteError);
            zeros_ -= n;
        }
        return Status::Ok;
    }

private:
    Status fail(Status s) {
        err_ = errno;
        return s;
    }

    Status copy_in_kernel(std::size_t ask, std::size_t& got) {
        loff_t off = static_cast<loff_t>(src_off_);
        const ssize_t c = ::copy_file_range(src_, &off, dst_, nullptr, ask, 0);
        if (c > 0) {
            got = static_cast<std::size_t>(c);
            src_off_ += got;
            return Status::Ok;
        }
        if (c == 0) {
            src_end_ = true;
            return Status::Ok;
        }
        if (errno == EINTR) return Status::Ok;
        // Not offered between these two files (other file systems, special files), or failed: the buffer
        // copy takes over from the same place, and tells a read error from a write error.
        kernel_copy_ = false;
        return Status::Ok;
    }

    Status copy_through_buffer(std::size_t ask, std::size_t& got) {
        if (wtn_) {
            // Undone in place, so the buffer holds no copy of the archive afterwards.
            const ssize_t r = ::pread(src_, g_buf.data(), ask, static_cast<off_t>(src_off_));
            if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
            if (r == 0) {
                src_end_ = true;
                return Status::Ok;
            }
            got = static_cast<std::size_t>(r);
            for (std::size_t i = 0; i < got; ++i) g_buf[i] ^= kWtnMask;
            if (!write_all(dst_, g_buf.data(), got)) return fail(Status::WriteError);
            src_off_ += got;
            return Status::Ok;
        }
        if (!g_window.covers(src_off_)) {
            // Read a whole buffer: the entries that follow are usually served from it.
            g_window.forget();
            const ssize_t r = ::pread(src_, g_buf.data(), g_buf.size(), static_cast<off_t>(src_off_));
            if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
            if (r == 0) {
                src_end_ = true;
                return Status::Ok;
            }
            g_window.keep(src_, src_off_, static_cast<std::size_t>(r));
        }
        const std::size_t at = static_cast<std::size_t>(src_off_ - g_window.start);
        got = std::min(ask, g_window.len - at);
        if (!write_all(dst_, g_buf.data() + at, got)) return fail(Status::WriteError);
        src_off_ += got;
        return Status::Ok;
    }

    int src_;
    std::uint64_t src_off_;
    int dst_;
    bool regular_;
    bool wtn_;
    bool kernel_copy_;
    bool src_end_ = false;
    std::uint64_t zeros_ = 0;
    int err_ = 0;
};

// The file that a RollCage entry's data are read from: the one detection found beside the index, or the
// index's own name with the extension img.
bool roll_data_file(const CVeskFiles& v, std::array<char, CVeskFiles::kNameSize>& str) {
    if (v.VeskfInfo.datafile[0] != '\0') {
        str = v.VeskfInfo.datafile;
        return true;
    }
    const int n = std::snprintf(str.data(), str.size(), "%s%s.img", v.VeskfInfo.filedir.data(),
                                v.VeskfInfo.filename.data());
    return n >= 0 && static_cast<std::size_t>(n) < str.size();
}

class FdGuard {
public:
    FdGuard() = default;
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

} // namespace

bool CVeskFiles::Extract(const char* directory) {
    if (!veskf) return false;

    // Output name, in backslash form; the stored part must stay below where it is written.
    char joined[kNameSize * 2 + 2];
    const long stored_at = hostpath::output_name(directory, FileRec.name.data(), joined);
    if (stored_at < 0) {
        char str[kNameSize * 2 + 96];
        std::snprintf(str, sizeof str, "Error creating [%.255s\\%.255s].", directory, FileRec.name.data());
        Msg(str);
        return false;
    }
    if (std::strlen(joined) >= static_cast<std::size_t>(kNameSize) ||
        !hostpath::is_confined(joined + stored_at)) {
        msg_name(*this, "Error creating [%s].", joined);
        return false;
    }
    const char* newname = joined;
    // The destination is the user's text in the host's encoding; only the stored part is code page 437.
    const auto verbatim = static_cast<std::size_t>(stored_at);
    char host[PATH_MAX];
    if (!hostpath::to_host(newname, host, verbatim)) {
        msg_name(*this, "Error creating [%s].", newname);
        return false;
    }

    // Directory part: everything before the last backslash, if that is not the first character. The walk
    // leaves the directory it reached open, and the file is made in exactly that one.
    extraction::OutputDir dir;
    char newdir[kNameSize];
    newdir[0] = '\0';
    {
        const std::size_t len = std::strlen(newname);
        std::size_t k = len;
        while (k > 1 && newname[k - 1] != '\\') --k;
        if (k > 1) {
            std::memcpy(newdir, newname, k - 1);
            newdir[k - 1] = '\0';
            extraction::make_dirs(*this, newdir, verbatim, dir);
        }
    }
    const char* slash = std::strrchr(host, '/');
    const char* base = slash != nullptr ? slash + 1 : host;

    // A RollCage entry's data lie in the data file; the index stays open all the while.
    FdGuard data;
    int src = veskf.fd();
    if (VeskfInfo.type == veskftype_roll) {
        std::array<char, kNameSize> str{};
        // A named pipe as the data file then fails the entry, as pread cannot read it.
        if (!roll_data_file(*this, str) || (data.fd = open_without_waiting(str.data(), O_RDONLY)) < 0) {
            msg_name(*this, "Error opening data file [%s].", str.data());
            return false;
        }
        src = data.fd;
    }

    Msg("Extract: Seeking");
    if (src == veskf.fd()) veskf.seek(FileRec.offset); // the copy itself reads at the offset

    msg_name(*this, "Creating [%s] ...", newname);
    if (dir.link_end > 0) {
        // A stored level is a symbolic link: followed, it could lead anywhere.
        char str[kNameSize * 2 + 96];
        std::snprintf(str, sizeof str, "Error creating [%s]. [%.*s] is a symbolic link.", newname,
                      static_cast<int>(dir.link_end), newdir);
        Msg(str);
        return false;
    }
    extraction::OutputFile out;
    if (!dir.reached || base[0] == '\0' || !out.open(dir.fd(), base, *this)) {
        msg_name(*this, "Error creating [%s].", newname);
        return false;
    }

    Msg("Copying.. ");
    const std::uint32_t size = FileRec.size;
    const std::uint32_t buffc = size / kChunk;
    Copier copier(src, FileRec.offset, out, VeskfInfo.type == veskftype_wtn);
    Copier::Status status = Copier::Status::Ok;
    int shown = -1;
    for (std::uint32_t k = 0; k < buffc && status == Copier::Status::Ok;) {
        const std::uint32_t m = buffc - k < kChunksPerStep ? buffc - k : kChunksPerStep;
        // Each percentage is drawn only when its text changes.
        for (std::uint32_t j = k; j < k + m; ++j) {
            const int p = static_cast<int>(extraction::progress_percent(j, buffc));
            if (p == shown) continue;
            con::gotoxy(12, con::wherey());
            con::printf("%3i%%", p);
            shown = p;
        }
        status = copier.copy(std::size_t{m} * kChunk);
        k += m;
    }
    if (status == Copier::Status::Ok) status = copier.copy(size % kChunk);
    if (status == Copier::Status::Ok) status = copier.finish(size);

    if (status != Copier::Status::Ok) {
        out.abandon();
        msg_error(*this, status == Copier::Status::ReadError ? "Error reading" : "Error writing", newname,
                  copier.error());
        return false;
    }
    Msg("Closing");
    if (!out.commit()) {
        if (out.refused()) msg_name(*this, "Error creating [%s].", newname);
        else msg_error(*this, "Error writing", newname, errno);
        return false;
    }
    msg_name(*this, "Extracted [%s]", newname);
    return true;
}
