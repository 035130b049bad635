// Stored names to host paths, and the test that keeps extraction below its destination.
#include "archive/hostpath.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace hostpath {
namespace {

// Unicode code points of the code page 437 characters 0x80 to 0xFF.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

} // namespace

// Joins directory and stored name with a backslash and returns the offset where the stored part
// begins, or -1 if the text does not fit. With "out" and "a/b c", out holds "out\a\b_c" and the
// result is 4.
long output_name(const char* directory, const char* stored, std::span<char> out) {
    if (out.empty()) return -1;
    const bool has_dir = directory != nullptr && directory[0] != '\0';
    const std::size_t dl = has_dir ? std::strlen(directory) : 0;
    const std::size_t sl = std::strlen(stored);
    const std::size_t at = has_dir ? dl + 1 : 0;
    // at + sl leaves out the terminating zero, so equality is already too long: 4 + 5 characters
    // need a buffer of 10.
    if (at + sl >= out.size()) return -1;
    if (has_dir) {
        std::memcpy(out.data(), directory, dl);
        out[dl] = '\\';
    }
    std::memcpy(out.data() + at, stored, sl);
    out[at + sl] = '\0';
    // Covers the directory part too. Each replacement is one byte for one, so the returned offset
    // stays right.
    for (std::size_t i = 0; i < at + sl; ++i) {
        if (out[i] == '/') out[i] = '\\';
        else if (out[i] == ' ') out[i] = '_';
    }
    return static_cast<long>(at);
}

// Judges the text alone and never looks at the file system. An empty name passes.
bool is_confined(std::string_view stored) {
    if (!stored.empty() && is_separator(stored[0])) return false;
    if (stored.size() >= 2 && stored[1] == ':') return false;
    std::size_t start = 0;
    while (start <= stored.size()) {
        std::size_t end = start;
        while (end < stored.size() && !is_separator(stored[end])) ++end;
        // Whole levels are compared, so "a/.." is refused at its second level while "a..b" passes.
        if (stored.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// On false, out may hold a partial result without a terminating zero.
bool to_host(std::string_view name, std::span<char> out, std::size_t verbatim) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= out.size()) return false;
        out[n++] = c;
        return true;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        const auto b = static_cast<unsigned char>(ch);
        bool ok;
        // Tested before verbatim, so a backslash becomes a slash even within the first verbatim
        // bytes; those bytes only escape the UTF-8 conversion.
        if (b == '\\') {
            ok = put('/');
        } else if (b < 0x80 || i < verbatim) {
            ok = put(ch);
        } else {
            const std::uint16_t cp = kCp437High[b - 0x80];
            // No table value is below 0x80, so two or three bytes cover them all: 0x81 maps to
            // 0x00FC and gives C3 BC, 0xB0 maps to 0x2591 and gives E2 96 91.
            if (cp < 0x800) {
                ok = put(static_cast<char>(0xC0 | cp >> 6)) && put(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                ok = put(static_cast<char>(0xE0 | cp >> 12)) && put(static_cast<char>(0x80 | (cp >> 6 & 0x3F))) &&
                     put(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
        if (!ok) return false;
    }
    // An empty name never calls put, so an empty buffer must be caught here before the terminator
    // is written.
    if (out.empty()) return false;
    out[n] = '\0';
    return true;
}

} // namespace hostpath
