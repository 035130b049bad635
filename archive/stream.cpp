#include "archive/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "console/plain.h"

int retry_openat(int dirfd, const char* path, int flags, mode_t mode) {
    int fd;
    do fd = ::openat(dirfd, path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_without_waiting(const char* path, int flags) {
    const int fd = retry_openat(AT_FDCWD, path, flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fd;
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

namespace {

// The bytes that the file system holding fd still gives an ordinary user.
std::uint64_t room_left(int fd) {
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0) return UINT64_MAX; // unknown: the writes themselves will tell
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

} // namespace

const char* ArchiveStream::temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir == nullptr || dir[0] == '\0' ? "/tmp" : dir;
}

// Reads `from` to its end into a file without a name, which no one else can see and which goes with the
// descriptor, whatever ends the run. It takes no more than the room its file system has for a user, so a
// writer that never stops fills no disk. The new descriptor, or -1 with errno set.
int ArchiveStream::copy_to_temporary(int from) {
    const int to = retry_openat(AT_FDCWD, temporary_directory(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (to < 0) return -1;
    std::uint64_t room = room_left(to);
    std::uint64_t held = 0;
    for (;;) {
        const ssize_t got = ::read(from, buf_.data(), buf_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        if (got == 0) return to;
        const auto n = static_cast<std::uint64_t>(got);
        // Others write on the same file system: the room is asked again every 16 MiB.
        if ((held & 0xFFFFFF) + n > 0xFFFFFF) room = room_left(to) + held;
        if (held + n > room) {
            errno = ENOSPC;
            break;
        }
        const int err = con::write_fully(to, buf_.data(), static_cast<std::size_t>(got));
        if (err != 0) {
            errno = err;
            break;
        }
        held += n;
    }
    const int err = errno;
    ::close(to);
    errno = err;
    return -1;
}

bool ArchiveStream::open(const char* path) {
    close();
    open_error_ = 0;
    copy_failed_ = false;
    read_error_ = 0;
    // A named pipe without a writer reads as an empty file, which no format takes: the open never waits.
    int fd = open_without_waiting(path, O_RDONLY);
    if (fd < 0) {
        open_error_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        open_error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        const int copy = copy_to_temporary(fd);
        open_error_ = errno;
        ::close(fd);
        if (copy < 0) {
            copy_failed_ = true;
            return false;
        }
        open_error_ = 0;
        fd = copy;
        struct stat held {};
        size = ::fstat(fd, &held) == 0 ? static_cast<std::uint64_t>(held.st_size) : 0;
    }
    static std::uint64_t openings = 0;
    fd_ = fd;
    opening_ = ++openings;
    dev_ = st.st_dev;
    ino_ = st.st_ino; // the archive's own: the temporary copy of a pipe has no name to be written over
    size_ = size;
    pos_ = 0;
    buf_start_ = 0;
    buf_len_ = 0;
    glance_start_ = 0;
    glance_len_ = 0;
    return true;
}

void ArchiveStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    opening_ = 0;
    size_ = pos_ = buf_start_ = 0;
    buf_len_ = 0;
    glance_start_ = 0;
    glance_len_ = 0;
}

bool ArchiveStream::seek(std::uint64_t pos) {
    if (fd_ < 0 || pos > static_cast<std::uint64_t>(INT64_MAX)) return false;
    pos_ = pos;
    return true;
}

bool ArchiveStream::skip(std::int64_t delta) {
    if (fd_ < 0) return false;
    if (delta < 0 && static_cast<std::uint64_t>(-(delta + 1)) >= pos_) return false;
    if (delta > 0 && pos_ + static_cast<std::uint64_t>(delta) > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    pos_ += static_cast<std::uint64_t>(delta);
    return true;
}

// Loads the buffer so that it starts at the position.
bool ArchiveStream::fill() {
    buf_start_ = pos_;
    buf_len_ = 0;
    for (;;) {
        ssize_t got = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(pos_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read_error_ = errno;
        if (got <= 0) return false;
        buf_len_ = static_cast<std::size_t>(got);
        return true;
    }
}

std::size_t ArchiveStream::read_slow(void* dst, std::size_t n) {
    if (fd_ < 0 || n == 0) return 0;
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < n) {
        if (pos_ >= buf_start_ && pos_ < buf_start_ + buf_len_) {
            std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
            std::size_t take = std::min(n - done, buf_len_ - at);
            std::memcpy(out + done, buf_.data() + at, take);
            done += take;
            pos_ += take;
            continue;
        }
        if (n - done >= buf_.size()) { // large reads bypass the buffer
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(pos_));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) read_error_ = errno;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
            pos_ += static_cast<std::uint64_t>(got);
            continue;
        }
        if (!fill()) break;
    }
    return done;
}

int ArchiveStream::getc_slow() {
    if (fd_ < 0) return -1;
    if (!(pos_ >= buf_start_ && pos_ < buf_start_ + buf_len_) && !fill()) return -1;
    int c = buf_[static_cast<std::size_t>(pos_ - buf_start_)];
    ++pos_;
    return c;
}

namespace {

// One pread, tried again when a signal cut it short before it read anything.
ssize_t pread_retrying(int fd, void* dst, std::size_t n, std::uint64_t at) {
    ssize_t got;
    do got = ::pread(fd, dst, n, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

// A small glance: the glance buffer refilled from `at` unless it holds the bytes already.
std::size_t ArchiveStream::glance_at(std::uint64_t at, unsigned char* out, std::size_t n) {
    if (!holds(glance_start_, glance_len_, at, n)) {
        glance_start_ = at;
        const ssize_t got = pread_retrying(fd_, glance_.data(), glance_.size(), at);
        if (got < 0) read_error_ = errno;
        glance_len_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    const std::size_t avail = glance_len_ - static_cast<std::size_t>(at - glance_start_);
    const std::size_t take = n < avail ? n : avail;
    std::memcpy(out, glance_.data() + (at - glance_start_), take);
    return take;
}

// A large read: straight into the caller's bytes, as many reads as it takes, up to the end of the file.
std::size_t ArchiveStream::read_through(std::uint64_t at, unsigned char* out, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = pread_retrying(fd_, out + done, n - done, at + done);
        if (got < 0) read_error_ = errno;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t ArchiveStream::read_at_slow(std::uint64_t at, void* dst, std::size_t n) {
    if (fd_ < 0 || n == 0 || at > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    auto* out = static_cast<unsigned char*>(dst);
    if (holds(buf_start_, buf_len_, at, n)) {
        std::memcpy(out, buf_.data() + (at - buf_start_), n);
        return n;
    }
    return n <= kGlanceSize / 4 ? glance_at(at, out, n) : read_through(at, out, n);
}
