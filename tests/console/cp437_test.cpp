/*
 * Checks the mapping between code page 437 bytes and UTF-8 in both directions: one byte to its
 * glyph, a stored name to a line fit for display, and typed text back to code page bytes. The
 * conversions write into a buffer the caller supplies and return a length, so two small helpers
 * size that buffer and cut it to the result. One test chains both helpers to prove the round trip.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Expects one well-formed sequence of one to three bytes, enough for glyphs below U+10000, and
// validates nothing. For C3 BC it computes (0x03 << 6) | 0x3C = 0xFC.
char32_t decode_utf8(std::string_view s) {
    // Goes through unsigned char because plain char may be signed, and 0xC3 would then widen to a
    // huge code point.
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
        // Byte 0 shows as a space, the glyph of byte 0x20, so it would count as a duplicate.
        if (b != 0) {
            EXPECT_TRUE(seen.insert(cp).second) << "glyph used twice";
        }
    }
}

TEST(Cp437, KnownGlyphs) {
    // clang-format off
    const std::pair<std::uint8_t, char32_t> known[] = {
        {0x00, U' '}, {0x01, U'\u263A'}, {0x1B, U'\u2190'}, {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
        {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xD9, U'\u2518'},
        {0xDA, U'\u250C'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    // clang-format on
    for (const auto& [b, cp] : known) EXPECT_EQ(con::cp437_codepoint(b), cp) << int{b};
}

} // namespace

namespace {

std::string line_of(const std::string& name, std::size_t verbatim = 0) {
    // A glyph takes at most three UTF-8 bytes; the extra 8 leave a real buffer even for an empty
    // name.
    std::string out(name.size() * 3 + 8, '\0');
    out.resize(con::name_to_line(name.c_str(), name.size() + 1, verbatim, out.data()));
    return out;
}

std::string back_of(const std::string& text) {
    std::string out = text;
    // Converts in place: a sequence of two or three bytes shrinks to one and other bytes are
    // copied, so writing never overtakes reading.
    out.resize(con::utf8_to_cp437(out, out.data()));
    return out;
}

// The split literals end a hex escape before letters such as B or b, which would otherwise be read
// as more hex digits.
TEST(Cp437Line, ShowsCodePageBytesAsUtf8AndControlBytesAsQuestionMarks) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"PLAIN\\NAME.TXT", "PLAIN\\NAME.TXT"},
        {"A\x01" "B\tC\nD\rE\x1B[2J\x7F", "A?B?C?D?E?[2J?"},
        {"\x81" "ber", "\xC3\xBC" "ber"},
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"\xFF", "\xC2\xA0"},
        {"ABCDEFG\x01" "HIJKLMNOP\x80", "ABCDEFG?HIJKLMNOP\xC3\x87"}, // across the eight-byte steps
        {"", ""},
    };
    // clang-format on
    for (const auto& [name, line] : cases) EXPECT_EQ(line_of(name), line) << name;
}

TEST(Cp437Line, EndsAtTheTerminatorOrTheCapAndKeepsTheUsersOwnText) {
    char name[20] = "0123456789ABCDEF";
    std::string out(64, '\0');
    EXPECT_EQ(con::name_to_line(name, sizeof name, 0, out.data()), 16u);
    EXPECT_EQ(con::name_to_line(name, 11, 0, out.data()), 11u);
    EXPECT_EQ(out.substr(0, 11), "0123456789A");
    // The archive's base name in a default entry name is UTF-8 as typed: its bytes stay; the rest converts.
    EXPECT_EQ(line_of("k\xC3\xA4rt\\\x84", 5), "k\xC3\xA4rt\\\xC3\xA4");
    // Even inside the verbatim span, here the whole name, a control byte becomes a question mark.
    EXPECT_EQ(line_of("k\x01rt", 4), "k?rt");
}

TEST(Cp437Line, EveryByteComesBackFromItsLineForm) {
    for (int b = 1; b < 256; ++b) {
        const std::string name(1, static_cast<char>(b));
        // Control bytes are lost as '?' on the way out, so they cannot return. Byte 0 is left out
        // because it ends the name.
        const bool control = b < 0x20 || b == 0x7F;
        EXPECT_EQ(back_of(line_of(name)), control ? std::string("?") : name) << b;
    }
}

// A sequence that cannot be mapped is copied byte for byte. E0 83 A9 would decode to U+00E9, which
// has a code page byte, yet stays because the form is overlong.
TEST(Cp437Back, KeepsWhatIsNotACodePageCharacter) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9t\xC3\xA9", "\x82t\x82"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},             // the euro sign: not in the code page
        {"\xE0\x83\xA9", "\xE0\x83\xA9"},             // an overlong form of U+00E9
        {"\xC3", "\xC3"},                             // cut short
        {"\xC3(", "\xC3("},                           // not followed by a continuation byte
        {"\x82t\x82", "\x82t\x82"},                   // code page bytes given as they are
        {"\xE2\x95\x94\xC3", "\xC9\xC3"},
    };
    // clang-format on
    for (const auto& [text, want] : cases) EXPECT_EQ(back_of(text), want) << text;
}

} // namespace
