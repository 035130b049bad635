// Upper-casing in place: only a to z change, whatever the length and wherever the letter stands.
#include <gtest/gtest.h>

#include <string>

#include "main/main.h"

namespace {

TEST(UpStr, ChangesOnlyTheLettersAToZ) {
    // Every byte value, at every position of names long enough to be done eight bytes at a time.
    for (std::size_t len = 0; len <= 40; ++len) {
        for (int b = 1; b < 256; ++b) {
            std::string s(len, 'x');
            for (std::size_t i = 0; i < len; i += 3) s[i] = static_cast<char>(b);
            std::string expected = s;
            for (char& c : expected) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            }
            UpStr(s.data());
            ASSERT_EQ(s, expected) << "length " << len << ", byte " << b;
        }
    }
}

TEST(UpStr, StopsAtTheTerminator) {
    char text[] = "ab\0cd";
    UpStr(text);
    EXPECT_EQ(std::string(text, 5), std::string("AB\0cd", 5));
}

} // namespace
