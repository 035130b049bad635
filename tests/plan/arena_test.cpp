// The plan's arena: what it keeps stays where it was while it grows and when it is moved, with a zero byte
// after each piece (paths go from it to the system as they are).
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/arena.h"

namespace {

TEST(Arena, KeptPiecesStayAsTheyWereThroughGrowthAndAMove) {
    // Small pieces that fill many blocks, an empty one, and pieces larger than any block.
    const std::vector<std::size_t> sizes = {0, 1, 15, 56, 4095, 4096, 200};
    const std::vector<std::size_t> large = {70000, 3u << 20};
    std::vector<std::string> want;
    std::vector<std::string_view> got;
    plan::Arena a;
    a.reserve(100);
    for (int round = 0; round < 400; ++round) {
        for (const std::size_t n : round % 100 == 0 ? large : sizes) {
            std::string bytes(n, static_cast<char>('a' + (round + n) % 26));
            if (n > 2) bytes[n / 2] = '\0'; // zero bytes inside are kept
            want.push_back(bytes);
            got.push_back(a.keep(bytes));
        }
        if (round == 0) {
            const std::span<char> room = a.room(5);
            std::copy_n("r\0\0\0m", 5, room.begin());
            want.emplace_back("r\0\0\0m", 5);
            got.emplace_back(room.data(), room.size());
        }
    }
    const plan::Arena moved = std::move(a);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], want[i]) << i;
        ASSERT_EQ(got[i].data()[got[i].size()], '\0') << i;
    }
}

} // namespace

namespace {

// A Text gives back its bytes whole at each width of its length (one byte below 255, five from there on,
// past 16 and 24 bits too), zero bytes inside kept and a zero byte after them.
TEST(Arena, TextsKeepTheirLengthAtEveryWidth) {
    plan::Arena a;
    std::vector<std::string> want;
    std::vector<plan::Text> got;
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{254}, std::size_t{255},
                                std::size_t{256}, std::size_t{70000}, std::size_t{(1u << 24) + 3}}) {
        std::string bytes(n, static_cast<char>('a' + n % 26));
        if (n > 2) bytes[n / 2] = '\0';
        want.push_back(bytes);
        got.push_back(a.text(bytes));
    }
    const plan::Arena moved = std::move(a);
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(want[k].size());
        EXPECT_EQ(got[k].size(), want[k].size());
        EXPECT_TRUE(got[k] == std::string_view(want[k]));
        EXPECT_EQ(got[k].data()[got[k].size()], '\0');
    }
    EXPECT_TRUE(plan::Text{}.empty());
    EXPECT_EQ(plan::Text{}.data()[0], '\0');
}

} // namespace
