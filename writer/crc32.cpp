// Sums of a file's bytes, read through one buffer.
#include "writer/crc32.h"

#include <algorithm>
#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace crc32 {

bool of_file(int fd, std::uint64_t at, std::uint64_t n, std::uint32_t& sum) {
    static std::array<std::uint8_t, 65536> buf;
    sum = 0;
    while (n > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), n));
        // Reading at an explicit offset leaves the descriptor's own position where it was.
        const ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before n bytes. The sum then covers only what was read, so it
        // counts only when true is returned.
        if (got <= 0) return false;
        sum = update(sum, buf.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace crc32
