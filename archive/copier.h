// The copy of one entry's bytes from the file that holds them into its output file.
//
// The bytes move in large steps: the kernel's own copy where they pass through unchanged from a page-aligned
// place, otherwise one fixed buffer, in which a format's scrambling (WTN's) is also undone. Data that the
// source cannot supply (it ends early) become zero bytes, left as a hole at the end of a regular file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace extraction {

class Copier {
public:
    enum class Status { Ok, ReadError, WriteError };

    // The one buffer's size: the most that one step of copy() moves.
    static constexpr std::size_t kBufferSize = 1040000;

    // Reads `src` from `offset` on and writes `dst`, a regular file or not (a device, a pipe); `mask` is the
    // format's data scrambling, undone on the way (each byte XOR mask; 0 for none, WTN's is 0x88). The
    // descriptors stay the caller's.
    Copier(int src, std::uint64_t offset, int dst, bool dst_regular, std::uint8_t mask);

    // Copies the next n bytes, or zero bytes for what lies past the source's end.
    Status copy(std::size_t n);
    // Writes the zero bytes owed at the end of an entry of `total` bytes: a hole in a regular file, written
    // zeros elsewhere.
    Status finish(std::uint64_t total);
    // Why the last step failed (an errno value).
    int error() const { return err_; }

private:
    Status fail(Status s);
    Status copy_in_kernel(std::size_t ask, std::size_t& got);
    Status copy_through_buffer(std::size_t ask, std::size_t& got);

    int src_;
    std::uint64_t src_off_;
    int dst_;
    bool regular_;
    std::uint8_t mask_;
    bool kernel_copy_;
    bool src_end_ = false;
    std::uint64_t zeros_ = 0;
    int err_ = 0;
};

} // namespace extraction
