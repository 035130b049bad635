// Code page 437: the glyph of every byte as Unicode, and its UTF-8 form.
#pragma once

#include <cstdint>
#include <string_view>

namespace con {

// The Unicode code point of the glyph that byte b shows on the screen (0x00 shows as a blank).
char32_t cp437_codepoint(std::uint8_t b);

// The same glyph in UTF-8 (one to three bytes); the view points into a static table.
std::string_view cp437_utf8(std::uint8_t b);

} // namespace con
