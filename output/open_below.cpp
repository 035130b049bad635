// Opening the files a build reads: in one call where the kernel has openat2, else level by level.
#include "output/open_below.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "archive/stream.h"

namespace confined {
namespace {

bool g_have_openat2 = true;

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not stall the open

// Why a path as written cannot lead below the manifest's directory; null when it can.
const char* path_text_refused(std::string_view path) {
    if (path.empty()) return "no path";
    if (path[0] == '/') return "an absolute path (paths are relative to the manifest's directory)";
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        if (end - at == 2 && path.compare(at, 2, "..") == 0)
            return "a path with '..' leads out of the manifest's directory";
        at = end + 1;
    }
    return nullptr;
}

// In one call, where the kernel has openat2: links are followed while they stay below `base`.
int open_beneath(int base, const char* path, const char*& why) {
    if (!g_have_openat2) return -1;
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long r = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = ::syscall(SYS_openat2, base, path, &how, sizeof how);
        if (r >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (r < 0 && errno == ENOSYS) g_have_openat2 = false;
    if (r < 0 && errno == EXDEV) why = "a link leads out of the manifest's directory";
    return static_cast<int>(r);
}

// Level by level, no link followed, where openat2 is missing or refused. Each level of `path` (a copy of
// the caller's) ends with a zero byte in turn.
int open_level_by_level(int base, char* path, std::size_t size, const char*& why) {
    int cur = base;
    for (std::size_t at = 0;;) {
        std::size_t end = at;
        while (end < size && path[end] != '/') ++end;
        const bool last = end == size;
        path[end] = '\0';
        const int flags = (last ? kReadFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW;
        const int next = end == at ? ::dup(cur) : retry_openat(cur, path + at, flags);
        const int err = errno;
        if (cur != base) ::close(cur);
        if (next < 0) {
            errno = err;
            if (err == ELOOP) why = "a symbolic link (followed, it could lead out of the directory)";
            return -1;
        }
        if (last) return next;
        cur = next;
        at = end + 1;
    }
}

} // namespace

int open_below(int base, std::string_view path, const char*& why, struct stat* status) {
    why = path_text_refused(path);
    if (why != nullptr) return -1;
    // A bounded copy that ends with a zero byte, as the system takes paths; filled only as far as the path
    // (a build opens each file twice).
    std::array<char, PATH_MAX> text;
    if (path.size() >= text.size()) {
        why = std::strerror(ENAMETOOLONG);
        return -1;
    }
    std::copy(path.begin(), path.end(), text.begin());
    text[path.size()] = '\0';
    int fd = open_beneath(base, text.data(), why);
    if (fd < 0 && why == nullptr && (!g_have_openat2 || errno == EPERM))
        fd = open_level_by_level(base, text.data(), path.size(), why);
    if (fd < 0) {
        if (why == nullptr) why = std::strerror(errno);
        return -1;
    }
    // O_NONBLOCK stays: reads of a regular file do not heed it, and anything else is refused here.
    struct stat own {};
    struct stat& st = status != nullptr ? *status : own;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    return fd;
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Whether two files hold the same bytes.
bool same_bytes(int a, int b, std::uint64_t n) { return same_bytes(a, 0, b, 0, n); }

bool same_bytes(int a, std::uint64_t a_at, int b, std::uint64_t b_at, std::uint64_t n) {
    static std::array<std::uint8_t, 65536> x, y;
    for (std::uint64_t at = 0; at < n;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), n - at));
        if (::pread(a, x.data(), want, static_cast<off_t>(a_at + at)) != static_cast<ssize_t>(want) ||
            ::pread(b, y.data(), want, static_cast<off_t>(b_at + at)) != static_cast<ssize_t>(want) ||
            std::memcmp(x.data(), y.data(), want) != 0)
            return false;
        at += want;
    }
    return true;
}

} // namespace confined
