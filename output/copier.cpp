// The copy of one entry's bytes: the kernel's ways where they are fast, else one fixed buffer.
#include "output/copier.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "console/plain.h"

namespace extraction {
namespace {

constexpr std::uint64_t kPage = 4096;
// One kernel call moves at most this much, so that a signal or a slow reader is met between calls.
constexpr std::size_t kKernelStep = std::size_t{1} << 30;

// The one copy buffer, static so that the copy allocates nothing and keeps its memory fixed.
std::array<unsigned char, Copier::kBufferSize> g_buf;
// Zero bytes to write from; never written to, so they cost no memory beyond the kernel's zero page.
constexpr std::array<unsigned char, std::size_t{1} << 20> kZeros{};

// What part of a data file the buffer holds, so that small entries stored one after another are read in
// one go. The file is known by its identity, size and change time, so that another file, or the same file
// changed since, is never served from it. An opening of the archive checked less than kTrustMs ago is taken
// as it is: a change within that time is a race that reading the file itself would meet as well, and a
// check for every entry costs an extraction of many small entries several percent.
constexpr long long kTrustMs = 100;

long long coarse_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Window {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::uint64_t start = 0;
    std::size_t len = 0;
    std::uint64_t checked_opening = 0; // the archive opening last checked, 0 for none
    long long checked_ms = 0;

    static bool same(const struct stat& st, dev_t dev, ino_t ino, off_t size, const timespec& mtime) {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec;
    }
    bool holds(int fd, std::uint64_t opening) {
        if (!valid) return false;
        const long long now = coarse_ms();
        if (opening != 0 && opening == checked_opening && now - checked_ms < kTrustMs) return true;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !same(st, dev, ino, size, mtime)) return false;
        checked_opening = opening;
        checked_ms = now;
        return true;
    }
    bool covers(std::uint64_t pos) const { return valid && pos >= start && pos - start < len; }
    void keep(int fd, std::uint64_t opening, std::uint64_t from, std::size_t n) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        valid = true;
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        start = from;
        len = n;
        checked_opening = opening;
        checked_ms = coarse_ms();
    }
    void forget() { valid = false; }
};
Window g_window;

// A destination left non-blocking (a pipe shared with a non-blocking reader) is waited for.
void wait_writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, -1);
}

// Through the program's one write loop; errno tells why it failed, as for the kernel ways.
bool write_all(int fd, const unsigned char* p, std::size_t n) {
    const int err = con::write_fully(fd, p, n);
    if (err != 0) errno = err;
    return err == 0;
}

// Failures that belong to the destination whichever way is taken; any other failure of a kernel way
// (not offered between these two files, or a read error) hands over to the next way, and in the end to
// the buffer, which tells them apart.
bool is_write_failure(int err) { return err == EPIPE || err == ENOSPC || err == EDQUOT || err == EFBIG; }

// A kernel way that reports the end of the source before its end (some special files do) is not trusted.
bool source_ends_at(int src, std::uint64_t off) {
    struct stat st {};
    return ::fstat(src, &st) != 0 || !S_ISREG(st.st_mode) || off >= static_cast<std::uint64_t>(st.st_size);
}

} // namespace

EntrySource::~EntrySource() {
    if (own_ >= 0) ::close(own_);
}

bool EntrySource::open(const CVeskFiles& v) {
    const formats::Format* format = formats::format_of(v.VeskfInfo.type);
    mask_ = format != nullptr ? format->data_mask : 0;
    packing_ = v.FileRec.packing;
    offset_ = v.FileRec.offset;
    size_ = v.FileRec.size;
    fd_ = v.veskf.fd();
    opening_ = v.veskf.opening();
    if (format == nullptr || format->data_file == nullptr) return true;
    if (!format->data_file(v, data_name_)) {
        err_ = ENAMETOOLONG;
        return false;
    }
    opening_ = 0; // a data file opened for each entry: its window is checked every time
    own_ = open_without_waiting(data_name_.data(), O_RDONLY);
    if (own_ < 0) {
        err_ = errno;
        return false;
    }
    fd_ = own_;
    return true;
}

// The kernel's copy into a file is used between page-aligned places of the two files, where a file system
// may share or copy the blocks itself; from anywhere else it is slower than the buffer (measured on ext4
// and tmpfs). A file made for the entry is written from its start, so only the offset decides.
Copier::Copier(int src, std::uint64_t offset, std::uint8_t mask, int dst, Destination policy,
               std::uint64_t opening) :
    src_(src),
    opening_(opening), src_off_(offset), mask_(mask), dst_(dst), policy_(policy) {
    // A file made for the entry is known to be regular; anything else is looked at.
    struct stat st {};
    const bool known = policy == Destination::Made || ::fstat(dst, &st) == 0;
    regular_ = policy == Destination::Made || (known && S_ISREG(st.st_mode));
    if (known && mask == 0) {
        if (!regular_)
            way_ = S_ISFIFO(st.st_mode) ? Way::Splice : Way::Sendfile;
        else if (offset % kPage == 0 &&
                 (policy == Destination::Made || ::lseek(dst, 0, SEEK_CUR) % static_cast<off_t>(kPage) == 0))
            way_ = Way::CopyRange;
    }
    if (mask != 0 || !g_window.holds(src, opening)) g_window.forget();
}

Copier::Copier(const EntrySource& src, int dst, Destination policy) :
    Copier(src.fd(), src.offset(), src.mask(), dst, policy, src.opening()) {
    unpack(src.packing(), src.size());
}

void Copier::unpack(const CVeskFiles::s_Packing& packing, std::uint32_t size) {
    if (packing.method == CVeskFiles::s_Packing::None) return;
    unpack_.emplace(src_, src_off_, packing.stored, size);
    way_ = Way::Unpack;
    g_window.forget(); // the buffer holds unpacked bytes from now on
}

Copier::Status Copier::copy(std::uint64_t n) {
    while (n > 0) {
        if (src_end_) {
            zeros_ += n;
            missing_ += n;
            return Status::Ok;
        }
        const std::size_t most = way_ == Way::Buffer ? kBufferSize : kKernelStep;
        const std::size_t ask = n < most ? static_cast<std::size_t>(n) : most;
        const std::uint64_t before = src_off_;
        const Status s = way_ == Way::Unpack   ? unpack_step(ask)
                         : way_ == Way::Buffer ? buffer_step(ask)
                                               : kernel_step(ask);
        if (s != Status::Ok) return s;
        n -= src_off_ - before;
    }
    return Status::Ok;
}

// A hole reads back as the zeros it stands for, and touches nothing of the caller's only at the end of a
// file that is not appended to. Fills `end`, where the file ends with the zeros.
bool Copier::hole_fits(off_t& end) const {
    if (!regular_) return false;
    const off_t at = ::lseek(dst_, 0, SEEK_CUR);
    if (at < 0 || zeros_ > static_cast<std::uint64_t>(INT64_MAX) - static_cast<std::uint64_t>(at))
        return false;
    if (policy_ == Destination::Given) {
        struct stat st {};
        if (::fstat(dst_, &st) != 0 || at < st.st_size || (::fcntl(dst_, F_GETFL) & O_APPEND) != 0)
            return false;
    }
    end = static_cast<off_t>(static_cast<std::uint64_t>(at) + zeros_);
    return true;
}

Copier::Status Copier::finish() {
    if (zeros_ == 0) return Status::Ok;
    off_t end = 0;
    if (hole_fits(end)) {
        if (::ftruncate(dst_, end) != 0) return fail(Status::WriteError);
        // The caller's position stands past the zeros, as after writing them.
        if (policy_ == Destination::Given && ::lseek(dst_, end, SEEK_SET) < 0)
            return fail(Status::WriteError);
        zeros_ = 0;
        return Status::Ok;
    }
    while (zeros_ > 0) {
        const std::size_t n = zeros_ < kZeros.size() ? static_cast<std::size_t>(zeros_) : kZeros.size();
        if (!write_all(dst_, kZeros.data(), n)) return fail(Status::WriteError);
        zeros_ -= n;
    }
    return Status::Ok;
}

Copier::Status Copier::fail(Status s) {
    err_ = errno;
    return s;
}

Copier::Status Copier::kernel_step(std::size_t ask) {
    ssize_t n = 0;
    if (way_ == Way::Sendfile) {
        off_t o = static_cast<off_t>(src_off_);
        n = ::sendfile(dst_, src_, &o, ask);
    } else {
        loff_t o = static_cast<loff_t>(src_off_);
        n = way_ == Way::Splice ? ::splice(src_, &o, dst_, nullptr, ask, SPLICE_F_MOVE)
                                : ::copy_file_range(src_, &o, dst_, nullptr, ask, 0);
    }
    if (n > 0) {
        src_off_ += static_cast<std::uint64_t>(n);
        return Status::Ok;
    }
    if (n == 0) {
        if (source_ends_at(src_, src_off_))
            src_end_ = true;
        else
            way_ = Way::Buffer;
        return Status::Ok;
    }
    if (errno == EINTR) return Status::Ok;
    if (errno == EAGAIN) {
        wait_writable(dst_);
        return Status::Ok;
    }
    if (is_write_failure(errno)) return fail(Status::WriteError);
    way_ = way_ == Way::CopyRange ? Way::Sendfile : Way::Buffer;
    return Status::Ok;
}

// The unpacked bytes count as the source's: src_off_ counts them. The unpacker never makes more than the
// entry's size, which is all that is asked for, so it runs dry only when asked for more (as zeros).
Copier::Status Copier::unpack_step(std::size_t ask) {
    std::size_t got = 0;
    switch (unpack_->read(g_buf.data(), ask, got)) {
    case RunUnpacker::Status::Damaged: err_ = 0; return Status::Unpackable;
    case RunUnpacker::Status::ReadError: errno = unpack_->error(); return fail(Status::ReadError);
    case RunUnpacker::Status::Ok: break;
    }
    if (got == 0) {
        src_end_ = true;
        return Status::Ok;
    }
    if (!write_all(dst_, g_buf.data(), got)) return fail(Status::WriteError);
    src_off_ += got;
    return Status::Ok;
}

Copier::Status Copier::buffer_step(std::size_t ask) {
    if (mask_ != 0) {
        // Undone in place, so the buffer holds no copy of the archive afterwards.
        const ssize_t r = ::pread(src_, g_buf.data(), ask, static_cast<off_t>(src_off_));
        if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
        if (r == 0) {
            src_end_ = true;
            return Status::Ok;
        }
        const auto got = static_cast<std::size_t>(r);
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
        g_window.keep(src_, opening_, src_off_, static_cast<std::size_t>(r));
    }
    const auto at = static_cast<std::size_t>(src_off_ - g_window.start);
    const std::size_t got = std::min(ask, g_window.len - at);
    if (!write_all(dst_, g_buf.data() + at, got)) return fail(Status::WriteError);
    src_off_ += got;
    return Status::Ok;
}

} // namespace extraction
