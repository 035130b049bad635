// The new archive beside the old one: temporary, copy, flush, rename, flush the directory.
#include "writer/commit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/path_split.h"
#include "archive/stream.h"
#include "output/attributes.h"
#include "writer/copy_range.h"

namespace commit {

namespace {

// What stands at the target: nothing (true, `existed` false), a regular file that may be written (true), or
// something that is refused (false, errno set). Through a link, the file it names is the archive, and that
// file is the one replaced: `where` names it then.
bool look_at(const char* target, const char*& where, char (&real)[PATH_MAX], struct stat& st, bool& existed) {
    existed = false;
    where = target;
    if (::lstat(target, &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) {
        if (::realpath(target, real) == nullptr) return false;
        where = real;
        if (::stat(where, &st) != 0) return false;
    }
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (::access(where, W_OK) != 0) return false;
    existed = true;
    return true;
}

} // namespace

bool ArchiveWriter::open(const char* target) {
    abandon();
    attribute_refused_ = false;
    const char* where = target;
    char real[PATH_MAX];
    struct stat st {};
    if (!look_at(target, where, real, st, existed_)) return false;
    if (existed_) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        mode_ = st.st_mode;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    }
    const char* base = where + paths::last_level_at(where);
    char dir[PATH_MAX];
    const bool dir_fits = paths::folder_into(where, dir);
    const int m = std::snprintf(name_.data(), name_.size(), "%s", base);
    if (!dir_fits || m <= 0 || static_cast<std::size_t>(m) >= name_.size()) {
        errno = m != 0              ? ENAMETOOLONG
                : target[0] == '\0' ? ENOENT
                                    : EISDIR; // "" names nothing, "dir/" a directory
        return false;
    }
    dirfd_ = retry_openat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd_ < 0) return false;
    fd_ = temp_.create(dirfd_, name_);
    if (fd_ < 0) {
        const int err = errno;
        abandon();
        errno = err;
        return false;
    }
    if (existed_ && !take_over(where)) {
        const int err = errno;
        abandon();
        errno = err;
        return false;
    }
    return true;
}

// The new archive takes over the old one's owner, permissions, ACL and extended attributes, as writing
// into it would keep them; an attribute that cannot be kept refuses the write.
bool ArchiveWriter::take_over(const char* where) {
    if (::fchown(fd_, uid_, gid_) != 0) {
        // Ignored on purpose: only a privileged user may give a file away; for anyone else the new file
        // rightly stays the user's own.
    }
    ::fchmod(fd_, mode_ & 07777);
    // Where the old file may be written but not read, its attributes are read by its path.
    const int old = retry_openat(AT_FDCWD, where, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool kept = extraction::keep_attributes(old, where, fd_, attribute_);
    const int err = errno;
    attribute_refused_ = !kept;
    if (old >= 0) ::close(old);
    errno = err;
    return kept;
}

bool ArchiveWriter::copy(int src, std::uint64_t src_at, std::uint64_t dst_at, std::uint64_t n) {
    if (copy_range(src, src_at, fd_, dst_at, n, unsent_)) return true;
    err_ = errno;
    return false;
}

bool ArchiveWriter::flush(std::uint64_t length) {
    if (fd_ < 0) {
        err_ = errno = EBADF;
        return false;
    }
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0 || ::fsync(fd_) != 0) {
        err_ = errno;
        return false;
    }
    return true;
}

bool ArchiveWriter::sync_dir() {
    // The rename is the commit: a failure to flush the directory afterwards is reported, but the archive is
    // in place already.
    if (::fsync(dirfd_) == 0 || errno == EINVAL) return true;
    err_ = errno;
    return false;
}

void ArchiveWriter::expect(const struct stat& was) {
    expecting_ = true;
    was_dev_ = was.st_dev;
    was_ino_ = was.st_ino;
    was_size_ = was.st_size;
    was_mtime_ = was.st_mtim;
    was_ctime_ = was.st_ctim;
}

void ArchiveWriter::unlock() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

bool ArchiveWriter::still_as_read() {
    if (!expecting_) return true;
    unlock();
    if (!extraction::lock_as_read(dirfd_, name_.data(), was_dev_, was_ino_, lock_fd_)) {
        busy_ = true;
        err_ = errno = EAGAIN;
        return false;
    }
    struct stat now {};
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    changed_ = ::fstatat(dirfd_, name_.data(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != was_dev_ ||
               now.st_ino != was_ino_ || now.st_size != was_size_ || !same(now.st_mtim, was_mtime_) ||
               !same(now.st_ctim, was_ctime_);
    if (changed_) err_ = errno = EAGAIN;
    return !changed_;
}

bool ArchiveWriter::place() {
    if (!still_as_read()) return false;
    if (!existed_ && !temp_.named()) {
        if (temp_.link_as(fd_, dirfd_, name_.data())) return true;
        if (errno != EEXIST) {
            err_ = errno;
            return false;
        }
        // Made meanwhile: replaced like any existing archive.
    }
    if (!temp_.named() && !temp_.name_beside(fd_, dirfd_, name_)) {
        err_ = errno;
        return false;
    }
    if (::renameat(dirfd_, temp_.temp(), dirfd_, name_.data()) != 0) {
        err_ = errno;
        return false;
    }
    unlock();
    temp_.settled();
    return true;
}

bool ArchiveWriter::commit(std::uint64_t length) {
    if (!flush(length) || !place()) {
        const int err = err_;
        abandon();
        err_ = errno = err;
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    const bool synced = sync_dir();
    abandon();
    return synced;
}

bool ArchiveWriter::exchange() {
    if (!existed_) return place();
    if (!still_as_read()) return false;
    if (!temp_.named() && !temp_.name_beside(fd_, dirfd_, name_)) {
        err_ = errno;
        return false;
    }
    if (::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_EXCHANGE) != 0) {
        err_ = errno;
        return false;
    }
    swapped_ = true;
    return true;
}

void ArchiveWriter::restore() {
    if (!existed_) {
        ::unlinkat(dirfd_, name_.data(), 0);
        return;
    }
    if (swapped_) ::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_EXCHANGE);
    swapped_ = false;
}

void ArchiveWriter::drop_old() {
    if (existed_ && swapped_) ::unlinkat(dirfd_, temp_.temp(), 0);
    swapped_ = false;
    temp_.settled();
}

bool ArchiveWriter::commit_pair(ArchiveWriter& first, std::uint64_t first_length, ArchiveWriter& second,
                                std::uint64_t second_length) {
    if (!first.flush(first_length) || !second.flush(second_length)) return false;
    if (!first.exchange()) return false;
    if (!second.exchange()) {
        const int err = second.err_;
        first.restore();
        errno = err;
        return false;
    }
    first.drop_old();
    second.drop_old();
    const bool synced = first.sync_dir() && second.sync_dir();
    first.abandon();
    second.abandon();
    return synced;
}

void ArchiveWriter::abandon() {
    if (swapped_) restore();
    unlock();
    if (fd_ >= 0) {
        temp_.remove(dirfd_);
        ::close(fd_);
    } else {
        temp_.settled();
    }
    fd_ = -1;
    if (dirfd_ >= 0) ::close(dirfd_);
    dirfd_ = -1;
}

} // namespace commit
