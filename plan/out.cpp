// The writes of a format's encode step: positional writes gathered into one buffer, and the little-endian
// and fixed-width field writers.
#include "plan/out.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace plan {

bool Out::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::pwrite(fd_, buf_.data() + done, used_ - done, static_cast<off_t>(pos_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err_ = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    pos_ += used_;
    // As the copies in the kernel do: every few MiB the disk is asked to start on what the file holds (a
    // hint, without waiting), so that the flush before the rename finds little left to write.
    unsent_ += used_;
    if (unsent_ >= std::uint64_t{4} << 20) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unsent_ = 0;
    }
    used_ = 0;
    return true;
}

bool Out::at(std::uint64_t offset) {
    if (offset == pos_ + used_) return true;
    if (!flush()) return false;
    pos_ = offset;
    return true;
}

bool Out::put(const void* bytes, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
        if (used_ == buf_.size() && !flush()) return false;
        const std::size_t take = std::min(n, buf_.size() - used_);
        std::memcpy(buf_.data() + used_, b, take);
        used_ += take;
        b += take;
        n -= take;
    }
    return true;
}

bool Out::zeros(std::size_t n) {
    static constexpr std::array<std::uint8_t, 256> kZeros{};
    while (n > 0) {
        const std::size_t take = std::min(n, kZeros.size());
        if (!put(kZeros.data(), take)) return false;
        n -= take;
    }
    return true;
}

bool Out::put_from(int fd, std::uint64_t from, std::uint64_t n) {
    while (n > 0) {
        if (used_ == buf_.size() && !flush()) return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf_.size() - used_));
        const ssize_t got = ::pread(fd, buf_.data() + used_, want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            err_ = got == 0 ? EIO : errno;
            return false;
        }
        used_ += static_cast<std::size_t>(got);
        from += static_cast<std::uint64_t>(got);
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

void put_le(std::uint8_t* p, std::uint64_t v, std::uint32_t width) {
    for (std::uint32_t k = 0; k < width; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

void put_name(std::uint8_t* p, std::string_view name, std::uint32_t width) {
    const std::size_t n = std::min<std::size_t>(name.size(), width);
    std::memcpy(p, name.data(), n);
    std::memset(p + n, 0, width - n);
}

std::string_view field_name(const std::uint8_t* p, std::size_t width) {
    while (width > 0 && p[width - 1] == 0) --width;
    return {reinterpret_cast<const char*>(p), width};
}

} // namespace plan
