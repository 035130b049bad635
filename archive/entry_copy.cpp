// An entry's bytes into a descriptor of the caller's, in the kernel where it can.
//
// What goes out is what extraction writes into an entry's file: the stored bytes from the entry's offset,
// zeros for what the archive cannot supply, WTN's scrambling undone. The destination is taken as it is, at
// its own position: it is the caller's, so it is never truncated, replaced or left with a hole.
#include "archive/entry_copy.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/veskfs.h"

namespace entry_copy {
namespace {

constexpr std::uint64_t kPage = 4096;
// One kernel call moves at most this much, so that a signal or a slow reader is met between calls.
constexpr std::size_t kKernelStep = std::size_t{1} << 30;

// The one buffer, static so that nothing is allocated: reads that the kernel cannot move, and unmasking.
std::array<unsigned char, std::size_t{1} << 20> g_buf;
// Zero bytes to write from; never written to, so they cost no memory beyond the kernel's zero page.
constexpr std::array<unsigned char, std::size_t{1} << 20> kZeros{};

// How the bytes move: the kernel's ways first, each falling back to the next that works here.
enum class Way { Splice, CopyRange, Sendfile, Buffer };

Way next_way(Way w) { return w == Way::CopyRange ? Way::Sendfile : Way::Buffer; }

// A destination left non-blocking (a pipe shared with a non-blocking reader) is waited for.
void wait_writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, -1);
}

// Failures that belong to the destination whichever way is taken; any other failure of a kernel way
// (not offered between these two files, or a read error) hands over to the buffer, which tells them apart.
bool is_write_failure(int err) { return err == EPIPE || err == ENOSPC || err == EDQUOT || err == EFBIG; }

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            wait_writable(fd);
            continue;
        }
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One step of the kernel's copy; the result as the call gives it.
ssize_t kernel_step(Way way, int src, std::uint64_t off, int dst, std::size_t n) {
    switch (way) {
    case Way::Splice: {
        loff_t o = static_cast<loff_t>(off);
        return ::splice(src, &o, dst, nullptr, n, SPLICE_F_MOVE);
    }
    case Way::CopyRange: {
        loff_t o = static_cast<loff_t>(off);
        return ::copy_file_range(src, &o, dst, nullptr, n, 0);
    }
    default: {
        off_t o = static_cast<off_t>(off);
        return ::sendfile(dst, src, &o, n);
    }
    }
}

// A kernel way that reports the end of the source before its end (some special files do) is not trusted.
bool source_ends_at(int src, std::uint64_t off) {
    struct stat st {};
    return ::fstat(src, &st) != 0 || !S_ISREG(st.st_mode) || off >= static_cast<std::uint64_t>(st.st_size);
}

class FdGuard {
public:
    FdGuard() = default;
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

} // namespace

Outcome copy(int src, std::uint64_t offset, std::uint64_t size, int dst, std::uint8_t mask) {
    Way way = Way::Buffer;
    struct stat st {};
    if (mask == 0 && ::fstat(dst, &st) == 0) {
        if (S_ISFIFO(st.st_mode)) {
            way = Way::Splice;
        } else if (!S_ISREG(st.st_mode)) {
            way = Way::Sendfile;
        } else if (offset % kPage == 0 && ::lseek(dst, 0, SEEK_CUR) % static_cast<off_t>(kPage) == 0) {
            // Between page-aligned places a file system may share or copy the blocks itself; from anywhere
            // else the kernel's copy into a file is slower than the buffer (measured on ext4 and tmpfs).
            way = Way::CopyRange;
        }
    }

    std::uint64_t off = offset;
    std::uint64_t left = size;
    while (left > 0) {
        if (way == Way::Buffer) {
            const std::size_t ask = left < g_buf.size() ? static_cast<std::size_t>(left) : g_buf.size();
            const ssize_t r = ::pread(src, g_buf.data(), ask, static_cast<off_t>(off));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return {Status::ReadError, errno};
            if (r == 0) break;
            const auto got = static_cast<std::size_t>(r);
            if (mask != 0) {
                for (std::size_t i = 0; i < got; ++i) g_buf[i] ^= mask;
            }
            if (!write_all(dst, g_buf.data(), got)) return {Status::WriteError, errno};
            off += got;
            left -= got;
            continue;
        }
        const std::size_t ask = left < kKernelStep ? static_cast<std::size_t>(left) : kKernelStep;
        const ssize_t n = kernel_step(way, src, off, dst, ask);
        if (n > 0) {
            off += static_cast<std::uint64_t>(n);
            left -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) {
            if (source_ends_at(src, off)) break;
            way = Way::Buffer;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            wait_writable(dst);
            continue;
        }
        if (is_write_failure(errno)) return {Status::WriteError, errno};
        way = next_way(way);
    }

    // What the source does not hold, as extraction fills it: a hole when the destination is a file that
    // ends where the copy stands (the bytes read back as zeros all the same), else written zeros.
    if (left > 0 && ::fstat(dst, &st) == 0 && S_ISREG(st.st_mode) &&
        (::fcntl(dst, F_GETFL) & O_APPEND) == 0) {
        const off_t at = ::lseek(dst, 0, SEEK_CUR);
        const auto end = static_cast<std::uint64_t>(at) + left;
        if (at >= 0 && at >= st.st_size && end <= static_cast<std::uint64_t>(INT64_MAX)) {
            if (::ftruncate(dst, static_cast<off_t>(end)) != 0) return {Status::WriteError, errno};
            if (::lseek(dst, static_cast<off_t>(end), SEEK_SET) < 0) return {Status::WriteError, errno};
            left = 0;
        }
    }
    while (left > 0) {
        const std::size_t n = left < kZeros.size() ? static_cast<std::size_t>(left) : kZeros.size();
        if (!write_all(dst, kZeros.data(), n)) return {Status::WriteError, errno};
        left -= n;
    }
    return {};
}

Outcome write_entry(const CVeskFiles& v, int dst) {
    const formats::Format* format = formats::format_of(v.VeskfInfo.type);
    const std::uint8_t mask = format != nullptr ? format->data_mask : 0;
    if (format == nullptr || format->data_file == nullptr)
        return copy(v.veskf.fd(), v.FileRec.offset, v.FileRec.size, dst, mask);

    std::array<char, CVeskFiles::kNameSize> name{};
    if (!format->data_file(v, name)) return {Status::DataFileError, ENAMETOOLONG};
    FdGuard data;
    data.fd = open_without_waiting(name.data(), O_RDONLY);
    if (data.fd < 0) return {Status::DataFileError, errno};
    return copy(data.fd, v.FileRec.offset, v.FileRec.size, dst, mask);
}

} // namespace entry_copy
