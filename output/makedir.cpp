// Making the directories of an output path, level by level.
//
// The walk enters and makes levels through directory descriptors (openat, mkdirat) instead of changing the
// process's current directory, so the current directory is never left anywhere else, not even when a
// level fails. The host has no drives: a prefix such as C: is an ordinary level name.
//
// Levels that come from a stored name are never followed through a symbolic link: a link planted in a
// shared directory (DATA -> ../elsewhere) must not receive what the archive names DATA\X. The user's own
// levels (the ED destination) are followed as the user has them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "archive/stream.h"
#include "archive/veskfs.h"
#include "output/extract.h"
#include "output/hostpath.h"

namespace {

constexpr std::size_t kHostSize = 1024; // a level or path of 255 stored bytes is at most 765 in UTF-8

using hostpath::is_separator;

// One level below `at`; a stored level that is a symbolic link fails (ENOTDIR).
int open_level(int at, const char* host, bool follow) {
    return retry_openat(at, host, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool g_have_openat2 = true; // until the kernel says it has none

// openat2 with its resolve flags: -1 with errno set, ENOSYS where the kernel lacks it or a filter refuses
// it (EPERM), so that the caller goes level by level.
int open_beneath_at_once(int at, const char* rel) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const long fd = ::syscall(SYS_openat2, at, rel, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN) continue; // EAGAIN: a rename raced the lookup
        if (errno == ENOSYS) g_have_openat2 = false;
        if (errno == EPERM) errno = ENOSYS; // refused by a filter, not by the path
        return -1;
    }
    errno = ENOSYS;
    return -1;
}

// The next level of `path` from `pos` on, copied into `level` and terminated; empty where two slashes
// meet or at the end. False when the level does not fit.
bool next_level(std::string_view path, std::size_t& pos, char (&level)[kHostSize]) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::size_t n = end - pos;
    if (n >= sizeof level) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(level, path.data() + pos, n);
    level[n] = '\0';
    pos = end + 1;
    return true;
}

// The same, one level at a time, none followed through a link.
int open_beneath_by_levels(int at, const char* rel) {
    int cur = -1; // the level reached, owned; `at` itself until the first level
    const std::string_view path(rel);
    char level[kHostSize];
    for (std::size_t pos = 0; pos <= path.size();) {
        int fd = -1;
        if (next_level(path, pos, level)) {
            if (level[0] == '\0') continue;
            fd = open_level(cur >= 0 ? cur : at, level, false);
        }
        const int err = errno;
        if (cur >= 0) ::close(cur);
        if (fd < 0) {
            errno = err;
            return -1;
        }
        cur = fd;
    }
    return cur >= 0 ? cur : retry_openat(at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The directory `rel` below `at` (host form, relative), reached without following any symbolic link and
// without leaving `at`: in one call where the kernel has openat2, else level by level.
int open_beneath(int at, const char* rel) {
    if (rel[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    if (g_have_openat2) {
        const int fd = open_beneath_at_once(at, rel);
        if (fd >= 0 || errno != ENOSYS) return fd;
    }
    return open_beneath_by_levels(at, rel);
}

// The directory the walk stands in: the current directory at first, then descriptors it opened.
class Walk {
public:
    explicit Walk(extraction::OutputDir& dir) : dir_(dir) { dir_.adopt(AT_FDCWD); }

    int fd() const { return dir_.fd(); }

    bool enter_root() { return adopt(retry_openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

    // Enters one level below where the walk stands, like a relative change of directory. A typed level
    // is the user's own text and keeps its bytes; a level of the destination is followed through a link.
    bool enter(std::string_view level, bool typed, bool follow) {
        char host[kHostSize];
        if (!hostpath::to_host(level, host, typed ? level.size() : 0)) return false;
        return adopt(open_level(fd(), host, follow));
    }

    bool make(std::string_view level, bool typed) {
        char host[kHostSize];
        if (!hostpath::to_host(level, host, typed ? level.size() : 0)) return false;
        return ::mkdirat(fd(), host, 0777) == 0;
    }

    // Whether the level is a symbolic link, which a level below the destination is never followed through.
    bool is_link(std::string_view level, bool typed) const {
        char host[kHostSize];
        struct stat st {};
        return hostpath::to_host(level, host, typed ? level.size() : 0) &&
               ::fstatat(fd(), host, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }

private:
    bool adopt(int fd) {
        if (fd < 0) return false;
        dir_.adopt(fd);
        return true;
    }

    extraction::OutputDir& dir_;
};

// End of the level that starts at `pos`: the next separator or the end of the path.
std::size_t level_end(std::string_view path, std::size_t pos) {
    while (pos < path.size() && !is_separator(path[pos])) ++pos;
    return pos;
}

// Enters the whole path if it exists already, quietly: the user's part as one path, links followed, then
// the stored part beneath it with none followed.
bool enter_existing(std::string_view p, std::size_t typed, std::size_t followed, extraction::OutputDir& dir) {
    char host[kHostSize];
    std::size_t split = followed < p.size() ? followed : p.size();
    dir.adopt(AT_FDCWD);
    if (split > 0) {
        if (!hostpath::to_host(p.substr(0, split), host, split)) return false;
        const int fd = open_level(AT_FDCWD, host, true);
        if (fd < 0) return false;
        dir.adopt(fd);
    } else if (p[0] == '\\') { // rooted (only MakeDir's own callers pass one)
        const int fd = retry_openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        dir.adopt(fd);
        split = 1;
    }
    if (split == p.size()) return true;
    if (!hostpath::to_host(p.substr(split), host, typed > split ? typed - split : 0)) return false;
    const int fd = open_beneath(dir.fd(), host);
    if (fd < 0) return false;
    dir.adopt(fd);
    return true;
}

// Makes one missing level where the walk stands and enters it; false, with dir.reached cleared, when it
// cannot be entered.
bool make_level(CVeskFiles& v, Walk& walk, extraction::OutputDir& dir, std::string_view level, bool typed,
                bool follow) {
    if (!walk.make(level, typed)) v.Msg("MakeDir: Creating dir");
    if (walk.enter(level, typed, follow) || level.empty()) return true;
    dir.reached = false;
    return false;
}

// Enters the levels of `p` from `pos` on that exist; gives where the first one that cannot be entered
// starts (the end of `p` when all could).
std::size_t enter_levels(Walk& walk, std::string_view p, std::size_t pos, std::size_t typed,
                         std::size_t followed) {
    for (;;) {
        const std::size_t mj = pos;
        if (pos > p.size()) return mj;
        const std::size_t end = level_end(p, pos);
        if (!walk.enter(p.substr(mj, end - mj), mj < typed, mj < followed)) return mj;
        if (end == p.size()) return p.size();
        pos = end + 1;
    }
}

// Makes the missing levels from `pos` on, each inside the one before. A level that can be neither made nor
// entered (a file, a link, no room) ends the walk: nothing is ever made anywhere but inside the level
// before it. An empty level (two separators in a row) is no directory of its own, so failing it leaves the
// walk where the path goes on.
void make_levels(CVeskFiles& v, Walk& walk, extraction::OutputDir& dir, std::string_view p, std::size_t pos,
                 std::size_t typed, std::size_t followed) {
    do {
        const std::size_t mj = pos;
        const std::size_t end = level_end(p, pos);
        const std::string_view level = p.substr(mj, end - mj);
        if (!make_level(v, walk, dir, level, mj < typed, mj < followed)) {
            // A stored level that is a symbolic link is named in the refusal.
            if (mj >= followed && walk.is_link(level, mj < typed)) dir.link_end = end;
            return;
        }
        pos = end + 1;
    } while (pos < p.size());
}

} // namespace

void extraction::OutputDir::adopt(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

void CVeskFiles::MakeDir(const char* path) {
    extraction::OutputDir dir;
    extraction::make_dirs(*this, path, 0, 0, dir);
}

void extraction::make_dirs(CVeskFiles& v, const char* path, std::size_t typed, std::size_t followed,
                           OutputDir& dir) {
    dir.adopt(AT_FDCWD);
    dir.reached = true;
    dir.link_end = 0;
    const std::string_view p(path);
    if (p.empty()) return;

    // A path that can be entered whole exists already: nothing to do, nothing to show.
    if (enter_existing(p, typed, followed, dir)) return;

    char str[300];
    const int len = std::snprintf(str, sizeof str, "Creating dir [%s]", path);
    const CVeskFiles::TypedSpan span{13, typed};
    v.Msg(len >= 0 && static_cast<std::size_t>(len) < sizeof str ? str : "Creating dir", {&span, 1});

    Walk walk(dir);
    std::size_t pos = 0;
    if (p[pos] == '\\') { // only a backslash selects the root, as on the system the names come from
        walk.enter_root();
        ++pos;
    }

    make_levels(v, walk, dir, p, enter_levels(walk, p, pos, typed, followed), typed, followed);
    v.Msg("Created.");
    // The process's current directory was never changed, so there is no old path to go back to.
}
