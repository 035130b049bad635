// Opening the files a build reads below the directory they are named relative to, never leaving it.
#pragma once

#include <cstdint>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace confined {

// A descriptor closed with its owner.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` below `base` for reading, never leaving it: no absolute path, no ".." level, no link that
// leads out (with openat2; without it, no link at all), nothing but a regular file. -1 with `why` set.
// `status`, where given, gets the open file's status, taken once for the check and the caller alike.
int open_below(int base, std::string_view path, const char*& why, struct stat* status = nullptr);

// The size of an open file; 0 when it cannot be known.
std::uint64_t size_of(int fd);

// Whether two files hold the same first `n` bytes.
bool same_bytes(int a, int b, std::uint64_t n);
// Whether n bytes of `a` from a_at on are those of `b` from b_at on.
bool same_bytes(int a, std::uint64_t a_at, int b, std::uint64_t b_at, std::uint64_t n);

} // namespace confined
