// Code page 437 and UTF-8: the glyph of every byte as Unicode, its UTF-8 form, and the way back.
//
// The one table of the program: the screen's renderers and the host paths of stored names both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace con {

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

// True when a terminal shows the character in exactly one column: printable, neither wide nor combining.
bool shows_in_one_cell(char32_t cp);

} // namespace con
