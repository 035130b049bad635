// The output file's life: its bytes wait in a temporary file until they are complete, which then takes the
// free name or is renamed over the old file of that name; a device or pipe of that name gets the bytes, a
// directory or one of the archive's own files refuses them. Where the directory takes no new file, an old
// file that may be written is overwritten in place.
#include "output/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/stream.h"
#include "archive/veskfs.h"
#include "output/attributes.h"
#include "output/copier.h"

namespace extraction {

bool OutputFile::open(int dirfd, const char* name, const CVeskFiles& archive, bool regular_only) {
    abandon();
    regular_only_ = regular_only;
    return open_in(dirfd, name, archive);
}

// The common case, a name that does not exist yet, costs one create here and one link at the end; what
// stands under the name is looked at only when the name turns out to be taken.
bool OutputFile::take_name(int dirfd, const char* name, const CVeskFiles& archive) {
    const int n = std::snprintf(name_.data(), name_.size(), "%s", name);
    if (n <= 0 || static_cast<std::size_t>(n) >= name_.size()) {
        errno = n <= 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    dirfd_ = dirfd;
    archive_ = &archive;
    refused_ = false;
    attribute_refused_ = false;
    kind_ = Kind::New;
    regular_ = true;
    return true;
}

bool OutputFile::adopt(int dirfd, const char* name, const CVeskFiles& archive, int fd) {
    abandon();
    if (!take_name(dirfd, name, archive)) {
        const int err = errno;
        kind_ = Kind::None;
        ::close(fd);
        errno = err;
        return false;
    }
    fd_ = fd;
    return true;
}

bool OutputFile::open_in(int dirfd, const char* name, const CVeskFiles& archive) {
    if (!take_name(dirfd, name, archive)) return false;
    fd_ = temp_.create(dirfd, name_);
    if (fd_ >= 0) return true;
    kind_ = Kind::None;
    const int err = errno;
    // The directory takes no new file: what stands under the name may still be written as it is.
    struct stat st {};
    const bool there =
        (err == EACCES || err == EPERM) && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || (regular_only_ && !S_ISREG(st.st_mode)) ||
        (S_ISREG(st.st_mode) &&
         (archive.IsArchiveFile(st) || ::faccessat(dirfd, name, W_OK, AT_EACCESS) != 0))) {
        refused_ = there && regular_only_ && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        errno = S_ISDIR(st.st_mode) ? EISDIR : refused_ ? EEXIST : err;
        return false;
    }
    kind_ = S_ISREG(st.st_mode) ? Kind::InPlace : Kind::Direct;
    regular_ = S_ISREG(st.st_mode);
    // Overwritten in place, as a file is written when it cannot be replaced.
    fd_ = regular_ ? retry_openat(dirfd, name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC) : open_special();
    if (fd_ < 0) kind_ = Kind::None;
    return fd_ >= 0;
}

// A device, a pipe or a socket under the output name, opened to be written into. Opening does not wait for
// a pipe's reader.
int OutputFile::open_special() const {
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

// Gives the complete file its name, when that name is free.
bool OutputFile::take_free_name() {
    if (!temp_.named()) return temp_.link_as(fd_, dirfd_, name_.data());
    if (::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // No rename that keeps an existing name: a link does the same, then the temporary name goes.
    if (::linkat(dirfd_, temp_.temp(), dirfd_, name_.data(), 0) != 0) return false;
    ::unlinkat(dirfd_, temp_.temp(), 0);
    return true;
}

// Puts the complete file in the place of what holds the name: a regular file or a link is replaced, a
// device or pipe gets the bytes, a directory or one of the archive's own files refuses them.
OutputFile::Placed OutputFile::take_taken_name() {
    struct stat st {};
    if (::fstatat(dirfd_, name_.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Placed::Not; // ENOENT: again
    refused_ = true;
    if (S_ISDIR(st.st_mode) || (regular_only_ && !S_ISREG(st.st_mode))) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return Placed::Not;
    }
    if (S_ISREG(st.st_mode)) {
        if (archive_->IsArchiveFile(st)) {
            errno = EBUSY;
            return Placed::Not;
        }
        // Replacing is writing the file: refuse what could not be written in place.
        if (::faccessat(dirfd_, name_.data(), W_OK, AT_EACCESS) != 0) return Placed::Not;
        // The new file takes over the old one's owner and permissions, as writing into it would keep them.
        static const uid_t uid = ::geteuid();
        static const gid_t gid = ::getegid();
        if ((st.st_uid != uid || st.st_gid != gid) && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Ignored on purpose: only a privileged user may give a file away, and for anyone else the new
            // file rightly stays the user's own.
        }
        ::fchmod(fd_, st.st_mode & 0777);
        if (!keep_old_attributes()) {
            refused_ = false; // the write failed, not the name
            return Placed::Not;
        }
    } else if (!S_ISLNK(st.st_mode)) {
        return write_into_special() ? Placed::IntoSpecial : Placed::Not;
    }
    refused_ = false;
    // Named beside the output first, then put in its place; the signal handlers remove that name.
    if (!temp_.named() && !temp_.name_beside(fd_, dirfd_, name_)) return Placed::Not;
    return replace_by_temp() ? Placed::Named : Placed::Not;
}

// The old file's ACL and extended attributes on the new one; where it may be written but not read, they
// are read by its path.
bool OutputFile::keep_old_attributes() {
    const int old =
        retry_openat(dirfd_, name_.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    char path[32 + NAME_MAX];
    if (dirfd_ == AT_FDCWD)
        std::snprintf(path, sizeof path, "%s", name_.data());
    else
        std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirfd_, name_.data());
    attribute_refused_ = !keep_attributes(old, path, fd_, attribute_);
    const int err = errno;
    if (old >= 0) ::close(old);
    errno = err;
    return !attribute_refused_;
}

// Puts the complete file under its temporary name in the old one's place in one step. Exchanging the two
// names and then removing the old file under the temporary name spares the flush that some file systems
// start when a rename replaces a file; where exchanging is not offered, a plain rename does the same. The
// old file is locked for the moment it spends under the temporary name, as every temporary is, so that no
// other run takes it for one left by a killed run; where it cannot be locked, the plain rename serves.
bool OutputFile::replace_by_temp() {
    const int old = lock_old();
    if (old < 0 || ::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (old >= 0) ::close(old);
        if (old >= 0 && err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
            errno = err;
            return false;
        }
        return ::renameat(dirfd_, temp_.temp(), dirfd_, name_.data()) == 0;
    }
    const bool removed = ::unlinkat(dirfd_, temp_.temp(), 0) == 0;
    const int err = errno;
    ::close(old);
    if (removed) return true;
    // Not the file it was a moment ago (a directory put there meanwhile): give the name back to it.
    ::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_EXCHANGE);
    refused_ = true;
    errno = err;
    return false;
}

// The regular file under the output's name, open and locked; -1 when it cannot be.
int OutputFile::lock_old() const {
    const int fd = retry_openat(dirfd_, name_.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

// A device or pipe holds the name: it gets the bytes, and the new file goes. The copy takes whatever way
// the device accepts (a driver may refuse sendfile or splice), so what fails is the write itself.
bool OutputFile::write_into_special() {
    const int out = open_special();
    if (out < 0) return false;
    refused_ = false;
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    bool ok = size >= 0;
    if (ok) {
        Copier copier(fd_, 0, 0, out, Copier::Destination::Given);
        Copier::Status status = copier.copy(static_cast<std::uint64_t>(size));
        if (status == Copier::Status::Ok) status = copier.finish();
        ok = status == Copier::Status::Ok;
        if (!ok) errno = copier.error();
    }
    const int err = errno;
    ::close(out);
    errno = err;
    return ok;
}

bool OutputFile::commit() {
    Placed placed = kind_ == Kind::New ? Placed::Not : Placed::Named;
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
    temp_.settled(); // the temporary name, if any, is the output's now
    const int fd = fd_;
    fd_ = -1;
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    const int err = errno;
    forget();
    errno = err;
    return closed;
}

void OutputFile::abandon() {
    if (kind_ == Kind::New) temp_.remove(dirfd_);
    forget();
}

void OutputFile::forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kind_ = Kind::None;
    if (own_dirfd_ >= 0) ::close(own_dirfd_);
    own_dirfd_ = -1;
    dirfd_ = AT_FDCWD;
}

} // namespace extraction
