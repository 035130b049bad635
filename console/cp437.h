// Code page 437 and UTF-8: the glyph of every byte as Unicode, its UTF-8 form, and the way back.
//
// The one table of the program: the screen's renderers and the host paths of stored names both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace con {

// A byte that a terminal obeys as a control (C0 and DEL) instead of showing it, so that its glyph can only
// go out as its UTF-8 form or a stand-in.
constexpr bool is_terminal_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// The Unicode code point of the glyph that byte b shows on the screen (0x00 shows as a blank).
char32_t cp437_codepoint(std::uint8_t b);

// The same glyph in UTF-8 (one to three bytes); the view points into a static table.
std::string_view cp437_utf8(std::uint8_t b);

// The byte whose glyph is `cp`, or -1 when code page 437 has no such glyph.
int cp437_from_codepoint(char32_t cp);

// Writes the UTF-8 form of a code point (at most 4 bytes) to `out`; returns how many bytes.
std::size_t utf8_encode(char32_t cp, char* out);

// Decodes one well-formed UTF-8 sequence at the start of `in` (no overlong forms, no surrogates, nothing past
// U+10FFFF). Returns the bytes it took, or 0 when `in` does not start with one.
std::size_t utf8_decode(std::string_view in, char32_t& cp);

// The first character of the user's own text (a non-empty string): the bytes it takes, and in `cp` its code
// point when they are a UTF-8 sequence beyond ASCII, or 0 when the first byte stands for itself (ASCII, or a
// byte that starts no sequence).
std::size_t text_char(std::string_view text, char32_t& cp);

// True when a terminal shows the character in exactly one column: printable, neither wide nor combining.
bool shows_in_one_cell(char32_t cp);

// A stored name as one line of plain text, the form in which the listing prints it: bytes 0x80 to 0xFF
// as the UTF-8 of their character (as in host paths), control bytes (0x01 to 0x1F and 0x7F) as '?',
// every other byte as it is. The name ends at its terminator or after `cap` bytes. The first `verbatim`
// bytes are the user's own text, UTF-8 already: only their control bytes change. `out` needs room for
// 3 * cap + 8 bytes (eight at a time are written); returns the bytes written.
std::size_t name_to_line(const char* name, std::size_t cap, std::size_t verbatim, char* out);

// The way back: every UTF-8 character of `text` that code page 437 holds at 0x80 to 0xFF becomes that
// byte; every other byte (ASCII, a character the code page lacks, bytes that are not UTF-8) is kept.
// Writes at most text.size() bytes to `out`, which may be text's own storage; returns how many.
std::size_t utf8_to_cp437(std::string_view text, char* out);

} // namespace con
