// The writes of a format's encode step: positional writes into the new archive gathered into one buffer,
// and the little-endian and fixed-width field writers (plan/out.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plan {

// Positional writes into the new archive, gathered into one buffer while they run on.
class Out {
public:
    explicit Out(int fd) : fd_(fd) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    // Moves the write position.
    bool at(std::uint64_t offset);
    bool put(const void* bytes, std::size_t n);
    bool zeros(std::size_t n);
    // Reads n bytes of the file `fd` from `from` on straight into the buffer (small entries: fewer calls than
    // a copy in the kernel each). EIO when the file ends before.
    bool put_from(int fd, std::uint64_t from, std::uint64_t n);
    bool flush();
    int error() const { return err_; }

private:
    int fd_;
    std::uint64_t unsent_ = 0; // written since the disk was last asked to take what the file holds
    std::uint64_t pos_ = 0;    // file offset of buf_[0]
    std::size_t used_ = 0;
    int err_ = 0;
    std::array<std::uint8_t, 65536> buf_{};
};

// Little-endian writers, beside the readers of archive/formats/format.h.
inline void put_le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint64_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
// A field `width` bytes wide from a value: little-endian.
void put_le(std::uint8_t* p, std::uint64_t v, std::uint32_t width);
// A fixed-width name field: the name's bytes, the rest zeros.
void put_name(std::uint8_t* p, std::string_view name, std::uint32_t width);

// Unpacking: the bytes of a fixed-width name field without its zero padding (zero bytes inside kept), a
// view of the field.
std::string_view field_name(const std::uint8_t* p, std::size_t width);

} // namespace plan
