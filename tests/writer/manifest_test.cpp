// The manifest's names: every byte goes out in a form that text carries and comes back as it was, and a
// person's text is taken in the same form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// share= followed to the entry that owns the bytes, with the numbers in a table (1 to n) or, where they
// run far past the count, in a sorted list: the same shares either way.
TEST(Manifest, SharesFollowTheirChainsAndBreakAtALoopOrAGoneNumber) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> entries; // number, the number share= names
        std::vector<std::int64_t> shares;
    };
    const std::vector<Case> cases = {
        {"a chain to its owner", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, {-1, 0, 0, 0}},
        {"a chain that names a number ahead", {{1, 3}, {2, 1}, {3, 0}}, {2, 2, -1}},
        {"a gone number", {{1, 9}, {2, 1}, {3, 0}}, {-1, -1, -1}},
        {"a loop, and a chain into it", {{1, 2}, {2, 1}, {3, 1}, {4, 0}, {5, 4}}, {-1, -1, -1, -1, 3}},
        {"an entry that names itself", {{1, 1}, {2, 1}}, {-1, -1}},
    };
    for (const std::uint64_t far : {std::uint64_t{0}, std::uint64_t{3000000000}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (far != 0 ? ", numbers far past the count" : ""));
            std::string text = "format\tpwad\n";
            for (const auto& [number, share] : c.entries) {
                const std::string n = std::to_string(number + far);
                text += "entry\t" + n + "\tN" + n + "\tf" + n + "\t4\t12";
                if (share != 0) text += "\tshare=" + std::to_string(share + far);
                text += "\n";
            }
            plan::Plan p;
            const plan::Rules* rules = nullptr;
            manifest::Error err;
            ASSERT_TRUE(manifest::read(text, p, rules, err)) << err.reason;
            std::vector<std::int64_t> got;
            for (const plan::Entry& e : p.entries) got.push_back(e.share);
            EXPECT_EQ(got, c.shares);
        }
    }
}

// Two entries that bear one number: refused at the second, with either way of looking numbers up.
TEST(Manifest, ANumberBorneTwiceIsRefusedAtTheLaterLine) {
    for (const char* number : {"2", "4000000000"}) {
        SCOPED_TRACE(number);
        const std::string n = number;
        const std::string text = "format\tpwad\nentry\t1\tA\tA\t4\t12\nentry\t" + n +
                                 "\tB\tB\t4\t12\nentry\t" + n + "\tC\tC\t4\t12\n";
        plan::Plan p;
        const plan::Rules* rules = nullptr;
        manifest::Error err;
        EXPECT_FALSE(manifest::read(text, p, rules, err));
        EXPECT_EQ(err.line, 4);
        EXPECT_EQ(err.reason, "another entry bears this number already");
    }
}

} // namespace
