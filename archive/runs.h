// The bytes of a packed entry, unpacked as they are read: a bounded source for the copy (copier.h).
//
// The packing of the PAK with 72-byte entries is a byte code; each code byte x is followed by what it needs:
//   x < 64         x + 1 bytes follow, taken as they are
//   64 <= x < 128  x - 62 zero bytes
//   128 <= x < 192 one byte follows, repeated x - 126 times
//   192 <= x < 254 one byte d follows: x - 190 bytes copied from d + 2 bytes back in the output (a copy may
//                  overlap what it makes)
//   254            nothing (skipped)
//   255            the end
// An entry is whole when it has its `size` bytes; what follows them is not read. The data are damaged when
// they end (or end with 255) before that, when a code would make more than that, or when a copy reaches
// back before the first byte. The memory is fixed (an input buffer and the last 512 bytes made), every code
// consumes at least one byte of the packed data, and the output never exceeds `size`, so no input makes the
// unpacking loop or grow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace extraction {

class RunUnpacker {
public:
    enum class Status { Ok, ReadError, Damaged };

    // The packed data: `stored` bytes of `fd` from `offset` on; they unpack to `size` bytes.
    RunUnpacker(int fd, std::uint64_t offset, std::uint32_t stored, std::uint32_t size) :
        fd_(fd), in_off_(offset), in_left_(stored), size_(size) {}

    // Makes the next bytes, at most n, into `out`; `got` says how many. Ok with got 0 only once the entry
    // is whole. After a failure every call fails the same way.
    Status read(std::uint8_t* out, std::size_t n, std::size_t& got);
    // The errno value of a ReadError.
    int error() const { return err_; }
    // The bytes made so far.
    std::uint64_t made() const { return made_; }

private:
    enum class Op : std::uint8_t { None, Literal, Zeros, Repeat, Copy };
    // The next byte of the packed data; false at their end or on a read error (status_ says which).
    bool next_in(std::uint8_t& b);
    bool refill();
    Status fail(Status s) {
        status_ = s;
        return s;
    }
    // Decodes the next code into the pending operation; Ok with op_ None when the code does nothing.
    Status next_code();

    static constexpr std::size_t kHistory = 512; // more than the farthest copy, 257 bytes back
    static constexpr std::size_t kInputSize = 16384;

    int fd_;
    std::uint64_t in_off_;    // where the next refill reads
    std::uint32_t in_left_;   // packed bytes not yet read into the buffer
    std::uint32_t size_;      // bytes the entry unpacks to
    std::uint64_t made_ = 0;  // bytes made so far
    Op op_ = Op::None;        // the operation under way
    std::uint32_t count_ = 0; // bytes it still makes
    std::uint8_t value_ = 0;  // Repeat: the byte
    std::uint32_t back_ = 0;  // Copy: how far back it reads
    Status status_ = Status::Ok;
    int err_ = 0;
    std::size_t in_at_ = 0, in_len_ = 0;
    std::array<std::uint8_t, kInputSize> in_{};
    std::array<std::uint8_t, kHistory> history_{};
};

} // namespace extraction
