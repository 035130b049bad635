// Buffered, position-tracking reader over one archive file.
//
// Replaces a stdio stream for the archive: a seek only moves the position, so seeking to where the stream
// already stands (the common case when a directory is read in order) costs nothing, and reads are served
// from one fixed buffer filled with pread().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/stat.h>

// Opens a path without waiting: a named pipe would block the open until a writer came. The descriptor is
// made blocking again afterwards, so reads and writes behave as usual. Retries when interrupted.
int open_without_waiting(const char* path, int flags);
// openat, retried when a signal interrupts it.
int retry_openat(int dirfd, const char* path, int flags, mode_t mode = 0);

class ArchiveStream {
public:
    ArchiveStream() = default;
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;
    ~ArchiveStream() { close(); }

    // Opens a file for reading. Directories are refused, as on a system where they cannot be opened as files.
    // A pipe or a socket, which cannot be read at an offset, is read to its end into a nameless temporary
    // file ($TMPDIR, else /tmp), which is then read in its place.
    bool open(const char* path);
    // Why the last open() failed (an errno), and whether it was the temporary copy of a pipe that failed.
    int open_error() const { return open_error_; }
    bool copy_failed() const { return copy_failed_; }
    // Where a piped archive is held: $TMPDIR, else /tmp.
    static const char* temporary_directory();
    // The errno of the last read that failed rather than met the end; 0 when none did since open().
    int read_error() const { return read_error_; }
    void close();
    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }

    // Size of the file when it was opened.
    std::uint64_t size() const { return size_; }
    std::uint64_t tell() const { return pos_; }

    // Absolute and relative seeks succeed for any non-negative position, also past the end, as fseek does;
    // the reads there then deliver nothing.
    bool seek(std::uint64_t pos);
    bool skip(std::int64_t delta);

    // Reads up to n bytes at the position and advances it by what was read. Directory entries are small
    // and mostly in the buffer already, so that case is served inline.
    std::size_t read(void* dst, std::size_t n) {
        if (pos_ >= buf_start_ && n <= buf_len_ && pos_ - buf_start_ <= buf_len_ - n) {
            std::memcpy(dst, buf_.data() + (pos_ - buf_start_), n);
            pos_ += n;
            return n;
        }
        return read_slow(dst, n);
    }
    bool read_exact(void* dst, std::size_t n) { return read(dst, n) == n; }
    // The n bytes at the position where the buffer holds them whole: the position moves past them, and they
    // stay valid until the stream is read or moved again. Null otherwise (read() them then). A directory's
    // entries are decoded where they lie instead of being copied out first.
    const std::uint8_t* take(std::size_t n) {
        if (!(pos_ >= buf_start_ && n <= buf_len_ && pos_ - buf_start_ <= buf_len_ - n)) return nullptr;
        const std::uint8_t* at = buf_.data() + (pos_ - buf_start_);
        pos_ += n;
        return at;
    }
    // One byte, or -1 at the end.
    int getc() {
        if (pos_ >= buf_start_ && pos_ - buf_start_ < buf_len_) return buf_[pos_++ - buf_start_];
        return getc_slow();
    }
    // The bytes from the position on that the buffer holds, filled first when it holds none there; empty at
    // the end. A walk looks for a name's terminator in place instead of copying the bytes out first.
    std::span<const std::uint8_t> buffered() {
        if (!(pos_ >= buf_start_ && pos_ - buf_start_ < buf_len_) && (fd_ < 0 || !fill())) return {};
        const auto at = static_cast<std::size_t>(pos_ - buf_start_);
        return {buf_.data() + at, buf_len_ - at};
    }
    // Reads up to n bytes at an absolute position without moving the position or replacing the buffer, so
    // a glance elsewhere in the archive does not cost the next sequential read its buffered bytes. Small
    // glances are served from a buffer of their own: glances that walk the archive in order (LGP's data
    // records) then cost one read per block instead of one per glance.
    std::size_t read_at(std::uint64_t at, void* dst, std::size_t n) {
        // A glance that the glance buffer holds, the common case of such a walk, is served inline.
        if (holds(glance_start_, glance_len_, at, n)) {
            std::memcpy(dst, glance_.data() + (at - glance_start_), n);
            return n;
        }
        return read_at_slow(at, dst, n);
    }

    int fd() const { return fd_; }
    // Tells one opening of a file from every other in the run (0 while closed): a descriptor number is
    // reused once closed, an opening never is.
    std::uint64_t opening() const { return opening_; }
    // Whether `st` describes the open file (by device and inode, as taken when it was opened).
    bool is_file(const struct stat& st) const { return fd_ >= 0 && st.st_dev == dev_ && st.st_ino == ino_; }

private:
    bool fill();
    std::size_t read_slow(void* dst, std::size_t n);
    std::size_t read_at_slow(std::uint64_t at, void* dst, std::size_t n);
    std::size_t glance_at(std::uint64_t at, unsigned char* out, std::size_t n);
    std::size_t read_through(std::uint64_t at, unsigned char* out, std::size_t n) const;
    // Whether the `len` bytes from `start` hold the n bytes from `at` (without overflow).
    static bool holds(std::uint64_t start, std::size_t len, std::uint64_t at, std::size_t n) {
        return at >= start && at - start <= len && n <= len - (at - start);
    }
    int getc_slow();
    int copy_to_temporary(int from);

    static constexpr std::size_t kBufSize = std::size_t{64} * 1024;
    int fd_ = -1;
    int open_error_ = 0;
    bool copy_failed_ = false;
    mutable int read_error_ = 0; // also kept by the reads that leave the stream as it is
    std::uint64_t size_ = 0;
    std::uint64_t opening_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t buf_start_ = 0; // file offset of buf_[0]
    std::size_t buf_len_ = 0;
    std::array<unsigned char, kBufSize> buf_{};
    static constexpr std::size_t kGlanceSize = 4096;
    std::uint64_t glance_start_ = 0; // file offset of glance_[0]
    std::size_t glance_len_ = 0;
    std::array<unsigned char, kGlanceSize> glance_{};
};
