// The bytes of a new or replaced entry: a regular file read where it stands, anything else spooled.
#include "writer/edit_bytes.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "archive/path_split.h"
#include "archive/stream.h"
#include "output/open_below.h"

namespace edit {

std::string directory_of(const char* path) { return std::string(paths::folder_of(path)); }

namespace {

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Reads what a pipe or terminal gives into a nameless file beside the archive (the same file system, so
// the copy into the archive stays in the kernel), or in the temporary directory; past `most` bytes it
// stops (the size is refused after).
bool spool(int src, const std::string& dir, std::uint64_t most, Bytes& b) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) fd = ::open(ArchiveStream::temporary_directory(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    b.fd = Fd(fd);
    static std::array<std::uint8_t, 65536> buf;
    for (;;) {
        const ssize_t got = ::read(src, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_all(fd, buf.data(), static_cast<std::size_t>(got))) return false;
        b.size += static_cast<std::uint64_t>(got);
        if (b.size > most) break;
    }
    return true;
}

} // namespace

bool open_bytes(const std::string& file, const std::string& dir, std::uint64_t most, Bytes& b) {
    int fd = 0;
    if (file != "-") {
        fd = retry_openat(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        b.fd = Fd(fd);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Bytes spooled;
        if (!spool(fd, dir, most, spooled)) return false;
        b = std::move(spooled);
        return true;
    }
    const off_t at = fd == 0 ? ::lseek(0, 0, SEEK_CUR) : 0;
    b.from = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    b.size =
        static_cast<std::uint64_t>(st.st_size) > b.from ? static_cast<std::uint64_t>(st.st_size) - b.from : 0;
    if (fd == 0) b.fd = Fd(0);
    return true;
}

bool same_as_stored(int source, const plan::Entry& old, const plan::Entry& fresh) {
    return old.from == plan::From::Archive && !old.cut && old.packing == 0 && old.size == fresh.size &&
           confined::same_bytes(source, old.from_offset, fresh.fd, fresh.from_offset, fresh.size);
}

} // namespace edit
