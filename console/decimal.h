// Numbers in decimal without the formatter: the numbers of a listing's lines, of default entry names and of
// the terminal's control sequences. A formatted print per entry would dominate a listing of a large
// archive; std::to_chars does not, and a listing of a million entries is no faster with digit tables.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace con {

// Room that put_decimal needs: the ten digits of the largest number.
inline constexpr std::size_t kDecimalRoom = 10;

// v in decimal at p; gives the byte after the number. Writes nothing past it.
inline char* put_decimal(char* p, std::uint32_t v) { return std::to_chars(p, p + kDecimalRoom, v).ptr; }

} // namespace con
