// The copy of one entry's bytes: the kernel's copy between page-aligned places, else one fixed buffer.
#include "archive/copier.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace extraction {
namespace {

constexpr std::uint64_t kPageAlign = 4096;

// The one copy buffer, static so that the extraction allocates nothing and keeps its memory fixed.
std::array<unsigned char, Copier::kBufferSize> g_buf;

// What part of a data file the buffer holds, so that small entries stored one after another are read in
// one go. The file is known by its identity, size and change time, so that another file, or the same file
// changed since, is never served from it.
struct Window {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::uint64_t start = 0;
    std::size_t len = 0;

    static bool same(const struct stat& st, dev_t dev, ino_t ino, off_t size, const timespec& mtime) {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec;
    }
    bool holds(int fd) const {
        struct stat st {};
        return valid && ::fstat(fd, &st) == 0 && same(st, dev, ino, size, mtime);
    }
    bool covers(std::uint64_t pos) const { return valid && pos >= start && pos - start < len; }
    void keep(int fd, std::uint64_t from, std::size_t n) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        valid = true;
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        start = from;
        len = n;
    }
    void forget() { valid = false; }
};
Window g_window;

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace

// The kernel's copy is used where it is fast: between page-aligned places of the two files. From an
// unaligned place it moves the bytes more slowly than reads and writes through the buffer.
Copier::Copier(int src, std::uint64_t offset, int dst, bool dst_regular, std::uint8_t mask) :
    src_(src), src_off_(offset), dst_(dst), regular_(dst_regular), mask_(mask),
    kernel_copy_(mask == 0 && offset % kPageAlign == 0) {
    if (mask_ != 0 || !g_window.holds(src_)) g_window.forget();
}

Copier::Status Copier::copy(std::size_t n) {
    while (n > 0) {
        if (src_end_) {
            zeros_ += n;
            return Status::Ok;
        }
        const std::size_t ask = n < kBufferSize ? n : kBufferSize;
        std::size_t got = 0;
        const Status s = kernel_copy_ ? copy_in_kernel(ask, got) : copy_through_buffer(ask, got);
        if (s != Status::Ok) return s;
        n -= got;
    }
    return Status::Ok;
}

Copier::Status Copier::finish(std::uint64_t total) {
    if (zeros_ == 0) return Status::Ok;
    if (regular_) {
        if (::ftruncate(dst_, static_cast<off_t>(total)) == 0) return Status::Ok;
        return fail(Status::WriteError);
    }
    g_window.forget();
    std::memset(g_buf.data(), 0, g_buf.size());
    while (zeros_ > 0) {
        const std::size_t n = zeros_ < g_buf.size() ? static_cast<std::size_t>(zeros_) : g_buf.size();
        if (!write_all(dst_, g_buf.data(), n)) return fail(Status::WriteError);
        zeros_ -= n;
    }
    return Status::Ok;
}

Copier::Status Copier::fail(Status s) {
    err_ = errno;
    return s;
}

Copier::Status Copier::copy_in_kernel(std::size_t ask, std::size_t& got) {
    loff_t off = static_cast<loff_t>(src_off_);
    const ssize_t c = ::copy_file_range(src_, &off, dst_, nullptr, ask, 0);
    if (c > 0) {
        got = static_cast<std::size_t>(c);
        src_off_ += got;
        return Status::Ok;
    }
    if (c == 0) {
        src_end_ = true;
        return Status::Ok;
    }
    if (errno == EINTR) return Status::Ok;
    // Not offered between these two files (other file systems, special files), or failed: the buffer
    // copy takes over from the same place, and tells a read error from a write error.
    kernel_copy_ = false;
    return Status::Ok;
}

Copier::Status Copier::copy_through_buffer(std::size_t ask, std::size_t& got) {
    if (mask_ != 0) {
        // Undone in place, so the buffer holds no copy of the archive afterwards.
        const ssize_t r = ::pread(src_, g_buf.data(), ask, static_cast<off_t>(src_off_));
        if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
        if (r == 0) {
            src_end_ = true;
            return Status::Ok;
        }
        got = static_cast<std::size_t>(r);
        for (std::size_t i = 0; i < got; ++i) g_buf[i] ^= mask_;
        if (!write_all(dst_, g_buf.data(), got)) return fail(Status::WriteError);
        src_off_ += got;
        return Status::Ok;
    }
    if (!g_window.covers(src_off_)) {
        // Read a whole buffer: the entries that follow are usually served from it.
        g_window.forget();
        const ssize_t r = ::pread(src_, g_buf.data(), g_buf.size(), static_cast<off_t>(src_off_));
        if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
        if (r == 0) {
            src_end_ = true;
            return Status::Ok;
        }
        g_window.keep(src_, src_off_, static_cast<std::size_t>(r));
    }
    const std::size_t at = static_cast<std::size_t>(src_off_ - g_window.start);
    got = std::min(ask, g_window.len - at);
    if (!write_all(dst_, g_buf.data() + at, got)) return fail(Status::WriteError);
    src_off_ += got;
    return Status::Ok;
}

} // namespace extraction
