// The file that a path as the user typed it names, for GL's list: links followed as the user has them.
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
#include "output/output_file.h"

namespace extraction {

namespace {

// The directory part of `where` into `dir` ("." or "/" where it has none of its own) and where its last
// level begins; false, with errno, when the directory does not fit or the path ends in a slash.
bool split_path(const char* where, char (&dir)[PATH_MAX], const char*& base) {
    base = where + paths::last_level_at(where);
    if (!paths::folder_into(where, dir) || base[0] == '\0') {
        errno = base[0] == '\0' ? EISDIR : ENAMETOOLONG;
        return false;
    }
    return true;
}

} // namespace

// /dev/stdout, /dev/null, a named pipe: written into. A pipe without a reader fails at once (ENXIO), as it
// does for an extracted entry, instead of waiting in open for ever.
bool OutputFile::open_device(const char* path) {
    fd_ = retry_openat(AT_FDCWD, path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int flags = fd_ >= 0 ? ::fcntl(fd_, F_GETFL) : -1;
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    kind_ = fd_ >= 0 ? Kind::Direct : Kind::None;
    regular_ = false;
    return fd_ >= 0;
}

bool OutputFile::open_path(const char* path, const CVeskFiles& archive) {
    abandon();
    regular_only_ = false;
    const char* where = path;
    char real[PATH_MAX];
    struct stat st {};
    struct stat to {};
    if (::lstat(path, &st) == 0) {
        if (::stat(path, &to) != 0) return false; // a link that leads nowhere
        if (S_ISDIR(to.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(to.st_mode)) return open_device(path);
        // Through a link, the file it points to is the list, and that file is the one replaced.
        if (S_ISLNK(st.st_mode)) {
            if (::realpath(path, real) == nullptr) return false;
            where = real;
        }
    }
    char dir[PATH_MAX];
    const char* base = nullptr;
    if (!split_path(where, dir, base)) return false;
    own_dirfd_ = retry_openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (own_dirfd_ >= 0 && open_in(own_dirfd_, base, archive)) return true;
    const int err = errno;
    abandon();
    errno = err;
    return false;
}

} // namespace extraction
