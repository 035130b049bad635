#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

char32_t decode_utf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    if (s.size() == 1) return b(0);
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

TEST(Cp437, EveryByteHasItsOwnGlyphInValidUtf8) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<std::uint8_t>(b);
        const char32_t cp = con::cp437_codepoint(byte);
        EXPECT_EQ(decode_utf8(con::cp437_utf8(byte)), cp);
        EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "a control character";
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(cp, static_cast<char32_t>(b));
        }
        if (b != 0) {
            EXPECT_TRUE(seen.insert(cp).second) << "glyph used twice";
        }
    }
}

TEST(Cp437, KnownGlyphs) {
    const std::pair<std::uint8_t, char32_t> known[] = {
        {0x00, U' '}, {0x01, U'\u263A'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xD9, U'\u2518'},
        {0xDA, U'\u250C'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto& [b, cp] : known) EXPECT_EQ(con::cp437_codepoint(b), cp) << int{b};
}

} // namespace
