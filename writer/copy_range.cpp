// Copying a range into the new archive: the source's data copied, its holes left as holes.
#include "writer/copy_range.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "writer/progress.h"

namespace commit {

namespace {

bool g_kernel_copy = true; // until the kernel or the file systems say no

// The copy goes to the disk in pieces of this size, each started while the next is copied, so that the
// flush before the rename finds little left to write. Measured on ext4: a 27 MiB archive copied whole and
// then flushed took 32.5 ms; in 4 MiB pieces, each sent on its way, 26.4 ms (cp, which does not flush: 28.0).
constexpr std::uint64_t kSendPiece = std::uint64_t{4} << 20;

// Starts writing what the file holds to the disk, without waiting for it. A hint only: the flush before the
// rename is what counts, so a file system that takes none is no fault.
void send_to_disk(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// Copies in the kernel as far as it goes; leaves `n` at what is left for the buffer. False with errno set
// on a failure that the buffer would not mend.
bool copy_in_kernel(int src, off_t& in, int dst, off_t& out, std::uint64_t& n, std::uint64_t& unsent) {
    while (n > 0 && g_kernel_copy) {
        const std::size_t ask = static_cast<std::size_t>(std::min(n, kSendPiece));
        const ssize_t got = ::copy_file_range(src, &in, dst, &out, ask, 0);
        if (got > 0) {
            n -= static_cast<std::uint64_t>(got);
            progress_add(static_cast<std::uint64_t>(got));
            // Started piece by piece, not entry by entry: small pieces would go to the disk in small writes.
            unsent += static_cast<std::uint64_t>(got);
            if (unsent >= kSendPiece) {
                send_to_disk(dst);
                unsent = 0;
            }
            continue;
        }
        if (got == 0) {
            errno = EIO; // the source ends before
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        // Across file systems on older kernels, or a source that takes no such copy: the buffer does it.
        if (errno != EXDEV) g_kernel_copy = false;
        break;
    }
    return true;
}

bool write_all(int dst, const std::uint8_t* p, std::size_t n, off_t& out) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(dst, p + done, n - done, out);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
        out += put;
    }
    return true;
}

bool copy_through_buffer(int src, off_t in, int dst, off_t out, std::uint64_t n) {
    static std::array<std::uint8_t, std::size_t{256} * 1024> buf;
    while (n > 0) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
        const ssize_t got = ::pread(src, buf.data(), ask, in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        if (!write_all(dst, buf.data(), static_cast<std::size_t>(got), out)) return false;
        progress_add(static_cast<std::uint64_t>(got));
        in += got;
        n -= static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

namespace {

// Where the data of `fd` begin at or after `at`, and where they end: [data, hole). `data` is `end` (the
// range's end) when only a hole is left before it. False when the file tells nothing of its holes (a file
// system that keeps none, or not a file): all of it is data then.
bool next_data(int fd, off_t at, off_t end, off_t& data, off_t& hole) {
    data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) return false;
        // No data after `at`: a hole up to the file's end, or `at` is past the end (the copy says so).
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size < end) return false;
        data = hole = end;
        return true;
    }
    hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return false;
    data = std::min(data, end);
    hole = std::min(hole, end);
    return true;
}

// Makes [at, at + n) of `dst` read zeros: nothing to do past its end (a later write or its final length
// leaves a hole there), a hole punched where it holds bytes already, zeros written where no hole can be.
bool zero_range(int dst, off_t at, off_t n) {
    struct stat st {};
    if (::fstat(dst, &st) != 0) return false;
    n = std::min(n, std::max<off_t>(st.st_size - at, 0));
    if (n == 0 || ::fallocate(dst, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, n) == 0) return true;
    static const std::array<std::uint8_t, std::size_t{64} * 1024> zeros{};
    while (n > 0) {
        const auto piece = static_cast<std::size_t>(std::min<off_t>(n, zeros.size()));
        if (!write_all(dst, zeros.data(), piece, at)) return false;
        n -= static_cast<off_t>(piece);
    }
    return true;
}

bool copy_data(int src, off_t in, int dst, off_t out, std::uint64_t n, std::uint64_t& unsent) {
    return copy_in_kernel(src, in, dst, out, n, unsent) && copy_through_buffer(src, in, dst, out, n);
}

} // namespace

bool copy_range(int src, std::uint64_t src_at, int dst, std::uint64_t dst_at, std::uint64_t n,
                std::uint64_t& unsent) {
    auto in = static_cast<off_t>(src_at);
    const auto end = static_cast<off_t>(src_at + n);
    const off_t shift = static_cast<off_t>(dst_at) - in;
    while (in < end) {
        off_t data = in;
        off_t hole = end;
        if (!next_data(src, in, end, data, hole))
            return copy_data(src, in, dst, in + shift, static_cast<std::uint64_t>(end - in), unsent);
        if (data > in && !zero_range(dst, in + shift, data - in)) return false;
        progress_add(static_cast<std::uint64_t>(data - in));
        if (hole > data &&
            !copy_data(src, data, dst, data + shift, static_cast<std::uint64_t>(hole - data), unsent))
            return false;
        in = hole;
    }
    return true;
}

} // namespace commit
