// The view's search: bytes or text, from a place on to the end and round from the start, through one fixed
// buffer, so that an entry of any size is searched without being held.
#include <algorithm>
#include <array>
#include <cctype>

#include "main/view_parts.h"

namespace view {
namespace {

std::array<std::uint8_t, 1 << 16> g_window;

// The first place in [from, to) where the needle begins.
std::optional<std::uint64_t> find_in(EntryBytes& bytes, std::span<const std::uint8_t> needle,
                                     std::uint64_t from, std::uint64_t to) {
    std::uint64_t pos = from;
    while (pos < to) {
        const std::size_t got = bytes.read(pos, g_window.data(), g_window.size());
        if (got < needle.size()) return std::nullopt;
        const std::uint8_t* begin = g_window.data();
        const std::uint8_t* end = begin + got;
        const std::uint8_t* hit = std::search(begin, end, needle.begin(), needle.end());
        if (hit != end) {
            const std::uint64_t at = pos + static_cast<std::uint64_t>(hit - g_window.data());
            return at < to ? std::optional(at) : std::nullopt;
        }
        if (got < g_window.size()) return std::nullopt;
        pos += got - (needle.size() - 1); // a place that the window's end cuts is looked at again
    }
    return std::nullopt;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Pairs of hex digits, each pair alone between blanks when `blanks`, else one run of pairs.
std::size_t hex_pairs(std::span<const char> s, bool blanks, std::span<std::uint8_t> out) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (i + 1 >= s.size() || hex_digit(s[i]) < 0 || hex_digit(s[i + 1]) < 0 || n == out.size()) return 0;
        out[n++] = static_cast<std::uint8_t>(hex_digit(s[i]) * 16 + hex_digit(s[i + 1]));
        i += 2;
        if (blanks && i < s.size() && s[i++] != ' ') return 0;
    }
    return n;
}

} // namespace

std::optional<std::uint64_t> find_bytes(EntryBytes& bytes, std::span<const std::uint8_t> needle,
                                        std::uint64_t from) {
    if (needle.empty() || needle.size() > bytes.size()) return std::nullopt;
    from = std::min<std::uint64_t>(from, bytes.size());
    if (auto at = find_in(bytes, needle, from, bytes.size())) return at;
    return find_in(bytes, needle, 0, from);
}

std::size_t needle_of(std::span<const char> typed, std::span<std::uint8_t> out) {
    // "0x" and a run of pairs: those bytes.
    if (typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X')) {
        if (const std::size_t n = hex_pairs(typed.subspan(2), false, out)) return n;
    }
    // Two or more pairs with blanks between them: those bytes.
    if (std::find(typed.begin(), typed.end(), ' ') != typed.end()) {
        if (const std::size_t n = hex_pairs(typed, true, out); n >= 2) return n;
    }
    const std::size_t n = std::min(typed.size(), out.size());
    std::copy_n(typed.begin(), n, reinterpret_cast<char*>(out.data()));
    return n;
}

} // namespace view
