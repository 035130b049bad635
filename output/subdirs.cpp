// Making the directories below X's root: through directory descriptors, never through a link.
#include "output/subdirs.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

#include "archive/path_split.h"
#include "archive/stream.h"

namespace extraction {

int SubDirs::of(std::string_view path) {
    const std::string_view dir = paths::folder_part(path);
    if (fd_ >= 0 && dir == last_) return fd_;
    if (fd_ >= 0 && fd_ != root_) ::close(fd_);
    fd_ = -1;
    last_.assign(dir);
    int cur = root_;
    std::size_t at = 0;
    std::array<char, NAME_MAX + 1> level{};
    while (at < dir.size()) {
        std::size_t end = dir.find('/', at);
        if (end == std::string_view::npos) end = dir.size();
        int next = -1;
        errno = ENAMETOOLONG; // a level past NAME_MAX, as the file system would say
        if (end - at < level.size()) {
            *std::copy_n(dir.begin() + static_cast<std::ptrdiff_t>(at), end - at, level.begin()) = '\0';
            ::mkdirat(cur, level.data(), 0777);
            next = retry_openat(cur, level.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int err = errno;
        if (cur != root_) ::close(cur);
        if (next < 0) {
            last_.clear();
            errno = err == ELOOP ? ENOTDIR : err;
            return -1;
        }
        cur = next;
        at = end + 1;
    }
    fd_ = cur;
    return fd_;
}

// Makes DIR as the user names it, every missing level of it, links followed as the user has them.
int open_root(const char* dir) {
    std::string path(dir);
    int refused = 0; // why a level could not be made: the reason when the directory is missing then
    const auto make = [&](const char* level) {
        if (::mkdir(level, 0777) != 0 && errno != EEXIST && refused == 0) refused = errno;
    };
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        make(path.substr(0, at).c_str());
    make(dir);
    const int fd = retry_openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && refused != 0) errno = refused;
    return fd;
}

} // namespace extraction
