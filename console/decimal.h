// Numbers in decimal without the formatter: the numbers of a listing's lines, of default entry names and of
// the terminal's control sequences. A formatted print per entry would dominate a listing of a large
// archive, and so would a division per digit.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace con {
namespace decimal_detail {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many decimal digits v has, 1 to 10.
inline int digit_count(std::uint32_t v) {
    static constexpr std::uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    const std::uint32_t w = v | 1; // 0 has one digit, as 1 has
    const int bits = 32 - std::countl_zero(w);
    const int t = (bits * 1233) >> 12; // bits * log10(2): the digits of 2^bits - 1, less one
    return t - (w < kPowers[t] ? 1 : 0) + 1;
}

// Two decimal digits of v < 100, the first in the lower byte.
inline std::uint64_t pair_of(std::uint32_t v) {
    std::uint16_t two;
    std::memcpy(&two, kPairs + std::size_t{v} * 2, 2);
    return two;
}

// The eight decimal digits of v < 10^8, leading zeros included, the first digit in the lowest byte.
// Put together in a register: four small stores read back as one word would stall the load.
inline std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint32_t hi = v / 10000;
    const std::uint32_t lo = v % 10000;
    return pair_of(hi / 100) | pair_of(hi % 100) << 16 | pair_of(lo / 100) << 32 | pair_of(lo % 100) << 48;
}

static_assert(std::endian::native == std::endian::little,
              "eight_digits puts the first digit in the lowest byte");

} // namespace decimal_detail

// Room that put_decimal needs: the ten digits of the largest number and the seven bytes it may write over.
inline constexpr std::size_t kDecimalRoom = 10 + 7;

// v in decimal at p; gives the byte after the number. Every number goes out as eight bytes at once, its
// leading zeros shifted away, so up to seven bytes past the number are written over: the caller's room
// holds them.
inline char* put_decimal(char* p, std::uint32_t v) {
    using namespace decimal_detail;
    if (v >= 100000000) {
        const std::uint32_t top = v / 100000000; // 1 to 42
        if (top >= 10) {
            std::memcpy(p, kPairs + std::size_t{top} * 2, 2);
            p += 2;
        } else {
            *p++ = static_cast<char>('0' + top);
        }
        const std::uint64_t x = eight_digits(v % 100000000);
        std::memcpy(p, &x, 8);
        return p + 8;
    }
    if (v < 10) { // offsets and sizes of 0 are common: empty entries, markers
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    if (v < 100) {
        std::memcpy(p, kPairs + std::size_t{v} * 2, 2);
        return p + 2;
    }
    const int len = digit_count(v);
    const std::uint64_t x = eight_digits(v) >> (8 * (8 - len));
    std::memcpy(p, &x, 8);
    return p + len;
}

} // namespace con
