// The plain output channel: what reaches standard output and standard error, captured in strings.
#include "console/plain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace plain = con::plain;

class PlainChannel : public ::testing::Test {
protected:
    // The channel writes through pointers to the fixture's own strings, so TearDown must detach
    // before they are destroyed.
    void SetUp() override { plain::attach_for_test(&out, &err); }
    void TearDown() override { plain::detach_for_test(); }
    std::string out, err;
};

TEST_F(PlainChannel, BuffersUntilFlushedAndKeepsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string big(3 * plain::kMaxSpace + 17, 'x');
    plain::write(all);
    // Three bytes are reserved but two are filled. The pointer given to commit marks the end of
    // the written part, so the third byte must not show up in the output.
    char* p = plain::space(3);
    p[0] = 'a';
    p[1] = 'b';
    plain::commit(p + 2);
    plain::write(big);
    EXPECT_TRUE(plain::flush());
    EXPECT_EQ(out, all + "ab" + big);
    EXPECT_EQ(plain::error(), 0);
    EXPECT_EQ(err, "");
}

// The escape and the inner newline become '?', so the first newline found really ends the first
// message. The 40000-character text may be shortened but must keep its prefix and its closing
// newline.
TEST_F(PlainChannel, ErrorLinesAreOneLineWhateverTheTextHolds) {
    plain::error_line("%s: %s", "we\x1B[2Jird\nname.wad", "not a known archive format");
    plain::error_line("%s", std::string(40000, 'n').c_str());
    const std::size_t first_end = err.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(err.substr(0, first_end + 1), "tovrak: we?[2Jird?name.wad: not a known archive format\n");
    const std::string second = err.substr(first_end + 1);
    EXPECT_EQ(second.rfind("tovrak: nnn", 0), 0u);
    EXPECT_EQ(second.find('\n'), second.size() - 1) << "cut, but one line";
    EXPECT_EQ(out, "");
}

} // namespace
