// The manifest's text forms: hex bytes, numbers, fields, and the escapes of stored names.
#include "writer/manifest_text.h"

#include <charconv>
#include <span>

#include "console/cp437.h"
#include "writer/manifest.h"

namespace manifest {
namespace {

// Each form is written one way and read back strictly: put_hex, put_number, put_sum and
// escape_name append to the caller's string, while their counterparts refuse text that does not
// fit the form as a whole. put_value and get_value choose between hex and decimal by the field's
// spec, so both directions agree on it. split cuts a line at its tabs, which works because
// escape_name never lets a raw tab or newline through.
constexpr char kHex[] = "0123456789abcdef";

} // namespace

// The cast to unsigned char matters: a byte from 0x80 up could be negative as a char and would
// index before the digits. Byte 0xE9 gives "e9".
void put_hex(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `out` is emptied first, so a refused text leaves no bytes behind. Empty text is valid and gives
// no bytes.
bool get_hex(std::string_view text, plan::Arena& a, std::string_view& out) {
    out = {};
    if (text.size() % 2 != 0) return false;
    const std::span<char> bytes = a.room(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i / 2] = static_cast<char>(hi << 4 | lo);
    }
    out = {bytes.data(), bytes.size()};
    return true;
}

void put_number(std::uint64_t v, std::string& out) {
    // The largest 64-bit number has 20 digits, so to_chars cannot run out of room and its error is
    // not looked at.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

bool get_number(std::string_view text, std::uint64_t& v) {
    if (text.empty()) return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character that is no digit, so "12x" is refused only by the
    // pointer test; a number beyond 64 bits is refused by the error code.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

void put_sum(std::uint32_t v, std::string& out) {
    char digits[8];
    // Filled from the last digit backwards, which keeps the leading zeros get_sum insists on:
    // 0x1a2b becomes "00001a2b".
    for (int k = 7; k >= 0; --k) {
        digits[k] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    out.append(digits, sizeof digits);
}

bool get_sum(std::string_view text, std::uint32_t& v) {
    if (text.size() != 8) return false;
    v = 0;
    for (const char c : text) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
}

// Empty columns are kept, so positions stay meaningful: "a", two tabs and "b" give three columns,
// and an empty line gives one. The columns are views into `line` and last only as long as its
// text.
void split(std::string_view line, std::vector<std::string_view>& cols) {
    cols.clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        cols.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) return;
        at = tab + 1;
    }
}

const formats::Format* format_by_word(std::string_view word) {
    // A format without a word of its own is named by its display name.
    for (const formats::Format* f : formats::kFormats)
        if (word == (f->word != nullptr ? f->word : f->name)) return f;
    return nullptr;
}

std::size_t field_index(const std::array<plan::FieldSpec, plan::kFields>& specs, std::string_view key) {
    for (std::size_t k = 0; k < plan::kFields; ++k)
        if (specs[k].key != nullptr && key == specs[k].key) return k;
    return plan::kFields;
}

void put_value(const plan::FieldSpec& spec, const plan::Value& v, std::string& out) {
    if (spec.bytes)
        put_hex(v.bytes, out);
    else
        put_number(v.number, out);
}

const char* get_value(const plan::FieldSpec& spec, std::string_view text, plan::Arena& a, plan::Value& v) {
    // Set before the text is checked, so only the returned reason tells whether the value was
    // taken.
    v.set = true;
    if (spec.bytes) {
        // A width of 0 takes bytes of any length.
        if (!get_hex(text, a, v.bytes) || (spec.width != 0 && v.bytes.size() != spec.width))
            return "bytes of the wrong length";
        return nullptr;
    }
    if (!get_number(text, v.number)) return "not a number";
    // The width is tested first because shifting a 64-bit number by 64 is undefined. With width 2,
    // 65535 >> 16 is 0 and passes; 65536 gives 1 and is refused.
    if (spec.width < 8 && v.number >> (8 * spec.width) != 0) return "a number too large for the field";
    return nullptr;
}

void escape_name(std::string_view name, std::string& out) {
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            // The upper half is written as readable UTF-8; unescape_one maps the character back to
            // its code page 437 byte.
            out += con::cp437_utf8(b);
        } else if (b < 0x20 || b == 0x7F || b == '%') {
            // The percent sign is escaped too, or a name holding "%41" would come back as "A".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

namespace {

// One character of a name in manifest form at `i`: its byte goes to `out`; gives the bytes it took, or 0
// with `why` set.
std::size_t unescape_one(std::string_view text, std::size_t i, std::string& out, const char*& why) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '%') {
        // Both digits must lie within the text: in "%4" the index i + 2 is already the size, so
        // neither is read.
        const int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            why = "has a % that is not followed by two hex digits";
            return 0;
        }
        out += static_cast<char>(hi << 4 | lo);
        return 3;
    }
    if (b < 0x80) {
        if (b < 0x20 || b == 0x7F) {
            why = "holds a control character (write it as %HH)";
            return 0;
        }
        out += static_cast<char>(b);
        return 1;
    }
    char32_t cp = 0;
    const std::size_t n = con::utf8_decode(text.substr(i), cp);
    const int byte = n == 0 ? -1 : con::cp437_from_codepoint(cp);
    if (byte < 0) {
        why = n == 0 ? "is not UTF-8" : "holds a character that code page 437 does not have";
        return 0;
    }
    out += static_cast<char>(byte);
    return n;
}

} // namespace

bool unescape_name(std::string_view text, std::string& out, const char*& why) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        // On success at least one byte is taken, so the loop ends; on failure `out` still holds
        // the characters before the bad one.
        const std::size_t n = unescape_one(text, i, out, why);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace manifest
