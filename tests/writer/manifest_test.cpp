// The manifest's names: every byte goes out in a form that text carries and comes back as it was, and a
// person's text is taken in the same form.
#include <gtest/gtest.h>

#include <string>

#include "writer/manifest.h"

namespace {

TEST(Manifest, EveryByteOfANameComesBackAsItWas) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string text;
    manifest::escape_name(all, text);
    // Nothing that ends a field or a line, and no control byte, stays in the text.
    for (const char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << int(c);
    std::string back;
    const char* why = nullptr;
    ASSERT_TRUE(manifest::unescape_name(text, back, why)) << why;
    EXPECT_EQ(back, all);
}

TEST(Manifest, NamesAreReadAsWrittenOrRefusedWithAReason) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool taken;
        std::string bytes;
    };
    const Case cases[] = {
        {"MAPS\\E1M1.BSP", true, "MAPS\\E1M1.BSP"},
        {"100%25", true, "100%"},
        {"A%00B", true, "A\0B"s},
        {"\xC3\xA9t\xC3\xA9", true, "\x82t\x82"}, // é is 0x82 in code page 437
        {"%4", false, ""},
        {"%zz", false, ""},
        {"\xE2\x82\xAC", false, ""}, // the euro sign: not in code page 437
        {"\xFF", false, ""},         // not UTF-8
        {"A\tB", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        const char* why = nullptr;
        EXPECT_EQ(manifest::unescape_name(c.text, out, why), c.taken);
        if (c.taken)
            EXPECT_EQ(out, c.bytes);
        else
            EXPECT_NE(why, nullptr);
    }
}

} // namespace

namespace {

// A manifest whose entry lines are numbered in part (an 'entry' line beside minimal ones) is written back
// with numbers that no two entries bear, its share and sum kept.
TEST(Manifest, AManifestNumberedInPartIsWrittenBackReadable) {
    const std::string text =
        "format\tpwad\nentry\t1\tA\tA\t4\t12\tsum=0000abcd\nB\tB\nentry\t3\tC\tC\t4\t12\tshare=1\n";
    plan::Plan p;
    const plan::Rules* rules = nullptr;
    manifest::Error err;
    ASSERT_TRUE(manifest::read(text, p, rules, err)) << err.reason;
    const std::string again = manifest::write(p, *rules, "pwad");
    plan::Plan q;
    ASSERT_TRUE(manifest::read(again, q, rules, err)) << err.line << ": " << err.reason << "\n" << again;
    ASSERT_EQ(q.entries.size(), 3u);
    EXPECT_EQ(q.entries[2].share, 0);
    EXPECT_TRUE(q.entries[0].has_sum);
    EXPECT_EQ(q.entries[0].sum, 0xabcdu);
}

} // namespace
