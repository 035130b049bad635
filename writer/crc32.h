// The CRC-32 of IEEE 802.3 (as zlib and cksum -a crc32b give it), for the sums a manifest records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32 {

inline constexpr std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

// Feeds bytes into a running sum that starts at 0 and is the CRC after the last piece.
inline std::uint32_t update(std::uint32_t crc, const void* bytes, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ b[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// The sum of n bytes of `fd` from `at` on; false when the file ends before or cannot be read.
bool of_file(int fd, std::uint64_t at, std::uint64_t n, std::uint32_t& sum);

} // namespace crc32
