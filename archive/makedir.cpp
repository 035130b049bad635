// Making the directories of an output path, level by level.
//
// The walk enters and makes levels through directory descriptors (openat, mkdirat) instead of changing the
// process's current directory, so the current directory is never left anywhere else, not even when a
// level fails. The host has no drives: a prefix such as C: is an ordinary level name.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/extract.h"
#include "archive/hostpath.h"
#include "archive/veskfs.h"

namespace {

constexpr std::size_t kHostSize = 1024; // a level or path of 255 stored bytes is at most 765 in UTF-8

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The directory the walk stands in: the current directory at first, then descriptors it opened.
class Walk {
public:
    Walk() = default;
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() { release(); }

    int fd() const { return fd_; }

    bool enter_root() { return adopt(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

    // Enters one level below where the walk stands, like a relative change of directory. A verbatim
    // level is the user's own text and keeps its bytes.
    bool enter(std::string_view level, bool verbatim) {
        char host[kHostSize];
        if (!hostpath::to_host(level, host, verbatim ? level.size() : 0)) return false;
        return adopt(::openat(fd_, host, O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    bool make(std::string_view level, bool verbatim) {
        char host[kHostSize];
        if (!hostpath::to_host(level, host, verbatim ? level.size() : 0)) return false;
        return ::mkdirat(fd_, host, 0777) == 0;
    }

private:
    bool adopt(int fd) {
        if (fd < 0) return false;
        release();
        fd_ = fd;
        return true;
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = AT_FDCWD;
    }

    int fd_ = AT_FDCWD;
};

// End of the level that starts at `pos`: the next separator or the end of the path.
std::size_t level_end(std::string_view path, std::size_t pos) {
    while (pos < path.size() && !is_separator(path[pos])) ++pos;
    return pos;
}

} // namespace

void CVeskFiles::MakeDir(const char* path) { extraction::make_dirs(*this, path, 0); }

void extraction::make_dirs(CVeskFiles& v, const char* path, std::size_t verbatim) {
    const std::string_view p(path);
    if (p.empty()) return;

    // A path that can be entered whole exists already: nothing to do, nothing to show.
    {
        char host[kHostSize];
        struct stat st {};
        if (hostpath::to_host(p, host, verbatim) && ::stat(host, &st) == 0 && S_ISDIR(st.st_mode)) return;
    }

    char str[300];
    const int len = std::snprintf(str, sizeof str, "Creating dir [%s]", path);
    const CVeskFiles::TypedSpan typed{13, verbatim};
    v.Msg(len >= 0 && static_cast<std::size_t>(len) < sizeof str ? str : "Creating dir", {&typed, 1});

    Walk walk;
    std::size_t pos = 0;
    if (p[pos] == '\\') { // only a backslash selects the root, as on the system the names come from
        walk.enter_root();
        ++pos;
    }

    // Enter the levels that exist; mj is left at the first level that cannot be entered.
    std::size_t mj;
    for (;;) {
        mj = pos;
        if (pos > p.size()) break;
        const std::size_t end = level_end(p, pos);
        if (!walk.enter(p.substr(mj, end - mj), mj < verbatim)) break;
        if (end == p.size()) {
            mj = p.size();
            break;
        }
        pos = end + 1;
    }

    // Make the missing levels, each inside the one before; a level that fails is reported and the walk
    // goes on from wherever it stands.
    pos = mj;
    do {
        mj = pos;
        const std::size_t end = level_end(p, pos);
        const std::string_view level = p.substr(mj, end - mj);
        if (!walk.make(level, mj < verbatim)) v.Msg("MakeDir: Creating dir");
        walk.enter(level, mj < verbatim);
        pos = end + 1;
    } while (pos < p.size());

    v.Msg("Created.");
    // The process's current directory was never changed, so there is no old path to go back to.
}
