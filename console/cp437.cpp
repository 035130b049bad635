// Code page 437 glyph table, and UTF-8 both ways.
#include "console/cp437.h"

#include <array>
#include <bit>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>

namespace con {
namespace {

// Bytes 0x00 to 0x1F and 0x7F are glyphs on the screen, not controls: faces, suits, arrows, the house.
// clang-format off
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// clang-format on

// clang-format off
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr char32_t codepoint_of(std::uint8_t b) {
    if (b < 0x20) return kLow[b];
    if (b == 0x7F) return 0x2302;
    if (b < 0x80) return b;
    return kHigh[b - 0x80];
}

struct Utf8 {
    std::array<char, 3> bytes{};
    std::uint8_t len = 0;
};

constexpr Utf8 encode(char32_t cp) {
    Utf8 u;
    if (cp < 0x80) {
        u.bytes[0] = static_cast<char>(cp);
        u.len = 1;
    } else if (cp < 0x800) {
        u.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        u.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        u.len = 2;
    } else {
        u.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        u.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        u.len = 3;
    }
    return u;
}

constexpr std::array<Utf8, 256> make_table() {
    std::array<Utf8, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[static_cast<std::size_t>(b)] = encode(codepoint_of(static_cast<std::uint8_t>(b)));
    return t;
}

constexpr std::array<Utf8, 256> kUtf8 = make_table();

// The bytes 0x80 to 0xFF ordered by their character, for the way back from UTF-8.
struct Back {
    char16_t cp;
    std::uint8_t byte;
};

constexpr std::array<Back, 128> make_back() {
    std::array<Back, 128> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {kHigh[i], static_cast<std::uint8_t>(0x80 + i)};
    for (std::size_t i = 1; i < t.size(); ++i) { // insertion sort: constexpr and run once, at compile time
        for (std::size_t j = i; j > 0 && t[j - 1].cp > t[j].cp; --j) {
            const Back keep = t[j];
            t[j] = t[j - 1];
            t[j - 1] = keep;
        }
    }
    return t;
}

constexpr std::array<Back, 128> kBack = make_back();

// The code page byte of a character, or 0 when the code page has none at 0x80 to 0xFF.
std::uint8_t back_byte(char32_t cp) {
    std::size_t lo = 0;
    std::size_t hi = kBack.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kBack[mid].cp < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kBack.size() && kBack[lo].cp == cp ? kBack[lo].byte : 0;
}

} // namespace

char32_t cp437_codepoint(std::uint8_t b) { return codepoint_of(b); }

int cp437_from_codepoint(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    if (const std::uint8_t high = back_byte(cp); high != 0) return high;
    for (int b = 0; b < 0x20; ++b) {
        if (kLow[static_cast<std::size_t>(b)] == cp) return b;
    }
    return cp == codepoint_of(0x7F) ? 0x7F : -1;
}

std::size_t utf8_encode(char32_t cp, char* out) {
    if (cp < 0x10000) {
        const Utf8 u = encode(cp);
        for (std::size_t i = 0; i < u.len; ++i) out[i] = u.bytes[i];
        return u.len;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

std::size_t utf8_decode(std::string_view in, char32_t& cp) {
    if (in.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(in[0]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        min = 0x80;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        min = 0x800;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        min = 0x10000;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (in.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

std::size_t text_char(std::string_view text, char32_t& cp) {
    cp = 0;
    if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return 1;
    const std::size_t used = utf8_decode(text, cp);
    if (used != 0) return used;
    cp = 0;
    return 1;
}

bool shows_in_one_cell(char32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return true;
    if (cp < 0xA0) return false; // C0 and C1 controls, DEL
    // Widths come from the C library's UTF-8 tables, asked without touching the program's own locale.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return cp < 0x300; // Latin without combining marks
    const locale_t old = ::uselocale(utf8);
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    ::uselocale(old);
    return w == 1;
}

std::string_view cp437_utf8(std::uint8_t b) {
    const Utf8& u = kUtf8[b];
    return {u.bytes.data(), u.len};
}

std::size_t name_to_line(const char* name, std::size_t cap, std::size_t verbatim, char* out) {
    // A listing passes every name through here: eight bytes at a time go out as they are, up to the first
    // byte that needs a look (the terminator is one: it lies below 0x20).
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x80 * kOnes;
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < cap) {
        if (cap - i >= 8) {
            std::uint64_t v;
            std::memcpy(&v, name + i, 8);
            // A high bit in v, in v + 1 (0x7F) or in v - 0x20 (below 0x20) marks a byte to look at; the
            // lowest mark is exact, as no carry or borrow comes up from the plain bytes below it.
            const std::uint64_t marks = (v | (v + kOnes) | (v - 0x20 * kOnes)) & kHighBits;
            std::memcpy(out + n, &v, 8); // what follows the plain bytes is written over
            if (marks == 0) {
                n += 8;
                i += 8;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(marks) / 8);
            n += plain;
            i += plain;
        }
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == 0) return n;
        if (is_terminal_control(b)) {
            out[n++] = '?';
        } else if (b < 0x80 || i < verbatim) {
            out[n++] = static_cast<char>(b);
        } else {
            const Utf8& u = kUtf8[b];
            out[n++] = u.bytes[0];
            out[n++] = u.bytes[1];
            if (u.len == 3) out[n++] = u.bytes[2];
        }
        ++i;
    }
    return n;
}

std::size_t utf8_to_cp437(std::string_view text, char* out) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = utf8_decode(text.substr(i), cp);
        const std::uint8_t back = len > 1 ? back_byte(cp) : 0;
        if (back != 0) {
            out[n++] = static_cast<char>(back);
            i += len;
        } else {
            out[n++] = text[i++];
        }
    }
    return n;
}

} // namespace con
