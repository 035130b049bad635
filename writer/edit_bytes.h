// Where R and A find the bytes they write: a named file or standard input.
#pragma once

#include <cstdint>
#include <string>
#include <unistd.h>
#include <utility>

#include "plan/plan.h"

namespace edit {

// A descriptor closed with its owner (standard input is never closed).
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ > 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The bytes a new or replaced entry takes: a regular file from an offset, or what a pipe gave, held in a
// file without a name.
struct Bytes {
    Fd fd;
    std::uint64_t from = 0;
    std::uint64_t size = 0;
};

// The directory part of a path as typed ("." where it has none): spooled bytes go beside the archive.
std::string directory_of(const char* path);

// Opens FILE ("-": standard input) for its bytes, spooling what is not a regular file beside DIR (past
// `most` bytes it stops; the size is refused after); false with errno set.
bool open_bytes(const std::string& file, const std::string& dir, std::uint64_t most, Bytes& b);

// Whether `fresh`'s bytes are those `old` holds in the archive (read from `source`), whole.
bool same_as_stored(int source, const plan::Entry& old, const plan::Entry& fresh);

} // namespace edit
