// The new archive beside the old one: temporary, copy, flush, rename, flush the directory.
#include "archive/archive_writer.h"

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

#include "archive/stream.h"

namespace extraction {

// Writes a replacement archive into a temporary file in the target's own directory and puts it
// under the target's name only after its bytes are flushed. open() resolves the target and makes
// the temporary, copy() fills in ranges from another file, and commit() or commit_pair() flushes,
// places and then flushes the directory. The two descriptors, the temporary's name and what open()
// recorded about the old file carry the state between these steps, so open() has to succeed first.
// Until the name changes hands the old archive keeps its contents, and abandon() drops the new
// file.
bool ArchiveWriter::open(const char* target) {
    abandon();
    existed_ = false;
    const char* where = target;
    char real[PATH_MAX];
    struct stat st {};
    if (::lstat(target, &st) == 0) {
        // Through a link, the file it names is the archive, and that file is the one replaced.
        if (S_ISLNK(st.st_mode)) {
            if (::realpath(target, real) == nullptr) return false;
            where = real;
            if (::stat(where, &st) != 0) return false;
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
        // A rename needs write permission on the directory alone, so without this check a
        // read-only archive would be replaced.
        if (::access(where, W_OK) != 0) return false;
        existed_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        mode_ = st.st_mode;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    } else if (errno != ENOENT) {
        // Only a missing target means a new archive; any other lstat error ends here.
        return false;
    }
    const char* slash = std::strrchr(where, '/');
    const char* base = slash != nullptr ? slash + 1 : where;
    char dir[PATH_MAX];
    // The temporary must share the target's directory, as a rename cannot cross file systems.
    // "a.bin" gives ".", "/a.bin" gives "/", "/x/a.bin" gives "/x".
    const int n = slash == nullptr ? std::snprintf(dir, sizeof dir, ".")
                  : slash == where
                      ? std::snprintf(dir, sizeof dir, "/")
                      : std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - where), where);
    const int m = std::snprintf(name_.data(), name_.size(), "%s", base);
    // snprintf returns the length it wanted, so a result that reaches the buffer size means a cut
    // name. A target ending in a slash leaves an empty base, m == 0.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof dir || m <= 0 ||
        static_cast<std::size_t>(m) >= name_.size()) {
        errno = m == 0 ? EISDIR : ENAMETOOLONG;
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
    // Owner first, then mode: changing the owner can clear the set-user-ID and set-group-ID bits,
    // which fchmod puts back.
    if (existed_) {
        // The new archive takes over the old one's owner and permissions, as writing into it would keep them.
        if (::fchown(fd_, uid_, gid_) != 0) {
            // Ignored on purpose: only a privileged user may give a file away; for anyone else the new file
            // rightly stays the user's own.
        }
        ::fchmod(fd_, mode_ & 07777);
    }
    return true;
}

// Both offsets are explicit, so neither descriptor's file position is used or moved. The kernel's
// copy advances `in`, `out` and `n` as it goes, and the buffer loop resumes exactly there.
bool ArchiveWriter::copy(int src, std::uint64_t src_at, std::uint64_t dst_at, std::uint64_t n) {
    auto in = static_cast<off_t>(src_at);
    auto out = static_cast<off_t>(dst_at);
    static bool kernel = true; // until the kernel or the file systems say no
    while (n > 0 && kernel) {
        // At most 1 GiB per call: 2.5 GiB is asked for as 1, 1 and 0.5 if each call is served in
        // full.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{1} << 30));
        const ssize_t got = ::copy_file_range(src, &in, fd_, &out, ask, 0);
        if (got > 0) {
            n -= static_cast<std::uint64_t>(got);
            continue;
        }
        if (got == 0) {
            err_ = errno = EIO; // the source ends before
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
            err_ = errno;
            return false;
        }
        // Across file systems on older kernels, or a source that takes no such copy: the buffer does it.
        if (errno != EXDEV) kernel = false;
        // EXDEV concerns just this pair of files, so later calls still try the kernel; the other
        // refusals switch it off for the whole process.
        break;
    }
    static std::array<std::uint8_t, std::size_t{256} * 1024> buf;
    while (n > 0) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
        const ssize_t got = ::pread(src, buf.data(), ask, in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            err_ = errno = got == 0 ? EIO : errno;
            return false;
        }
        // pwrite may take less than it was given, so the rest is offered again before the next
        // read reuses the buffer.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(fd_, buf.data() + done, static_cast<std::size_t>(got - done), out);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                err_ = errno = put == 0 ? EIO : errno;
                return false;
            }
            done += put;
            out += put;
        }
        in += got;
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

bool ArchiveWriter::flush(std::uint64_t length) {
    if (fd_ < 0) {
        err_ = errno = EBADF;
        return false;
    }
    // The length is set exactly, cutting any surplus. The fsync must precede the rename, or a
    // crash could leave the archive's name on incomplete data.
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0 || ::fsync(fd_) != 0) {
        err_ = errno;
        return false;
    }
    return true;
}

// EINVAL counts as success: some file systems cannot flush a directory.
bool ArchiveWriter::sync_dir() {
    // The rename is the commit: a failure to flush the directory afterwards is reported, but the archive is
    // in place already.
    if (::fsync(dirfd_) == 0 || errno == EINVAL) return true;
    err_ = errno;
    return false;
}

bool ArchiveWriter::place() {
    // Linking never replaces an existing file, so an archive that appeared since open() shows up
    // as EEXIST.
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
    // With fd_ at -1, abandon() below closes the directory without removing a temporary.
    fd_ = -1;
    const bool synced = sync_dir();
    abandon();
    return synced;
}

// Unlike place(), this keeps the old archive alive under the temporary name, so restore() can
// bring it back.
bool ArchiveWriter::exchange() {
    if (!existed_) return place();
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
    // A second exchange undoes the first.
    if (swapped_) ::renameat2(dirfd_, temp_.temp(), dirfd_, name_.data(), RENAME_EXCHANGE);
    swapped_ = false;
}

// The old archive now bears the temporary name. Once it is unlinked there is no way back, and
// clearing swapped_ stops abandon() from trying.
void ArchiveWriter::drop_old() {
    if (existed_ && swapped_) ::unlinkat(dirfd_, temp_.temp(), 0);
    swapped_ = false;
    temp_.settled();
}

bool ArchiveWriter::commit_pair(ArchiveWriter& first, std::uint64_t first_length, ArchiveWriter& second,
                                std::uint64_t second_length) {
    // Both files are flushed before either name changes, so a full disk is met while both old
    // archives are still in place.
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
    // The swap is undone first, while dirfd_ is open; the temporary name then belongs to the new
    // file again, and that is what gets removed.
    if (swapped_) restore();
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

} // namespace extraction
