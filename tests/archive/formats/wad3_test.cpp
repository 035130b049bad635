// WAD3 archives: the WAD2 layout under "WAD3".
#include <gtest/gtest.h>

#include <vector>

#include "archive/formats/table.h"
#include "tests/archive/formats/fixed_format_test.h"
#include "tests/fixtures/wad3.h"

namespace {

using namespace fixed_test;

fixtures::Bytes filled(std::size_t n, std::uint8_t seed) { return fixtures::filled(n, seed, 7); }
using T = CVeskFiles;

// The sizes fix the numbers the tests expect: 12 header bytes plus 40, 0 and 30 bytes of data put
// the directory at 82, and the empty second entry shares offset 52 with the third.
std::vector<fixtures::Entry> three() {
    return {{"{BLUE", filled(40, 1)}, {"AAATRIGGER", filled(0, 2)}, {"+0~GENERIC65", filled(30, 3)}};
}

TEST(Wad3Archive, ListsNamesOffsetsAndSizesAsStored) {
    Opened a("HALFLIFE.WAD", fixtures::build_wad3(three()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, T::veskftype_wad3);
    EXPECT_STREQ(a->FileTypeName[T::veskftype_wad3].data(), "WAD3 (Half-Life)");
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 82u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 32u);
    EXPECT_EQ(a->VeskfInfo.name_len, 16u);
    const Listed want[] = {{"{BLUE", 12, 40, 1}, {"AAATRIGGER", 52, 0, 1}, {"+0~GENERIC65", 52, 30, 1}};
    // Reading downwards keeps each numbered request from simply following on from the one before.
    // It ends on entry 0, so the two -1 requests below must give entries 1 and 2.
    for (int i : {2, 1, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
    // Sixteen characters fill the name field with no room for a zero byte, so the reader has to
    // stop at the field's width.
    const std::string name16 = "ABCDEFGHIJKLMNOP";
    Opened full("FULL.WAD", fixtures::build_wad3({{name16, filled(50, 4)}}));
    EXPECT_EQ(read(*full, 0), (Listed{name16, 12, 50, 1}));
}

TEST(Wad3Archive, RefusesDamagedDirectoriesAsTheTableSays) {
    // Each case overwrites one 32-bit field: the count at 4, the directory offset at 8, or the
    // first entry's data offset at 82.
    const Patch cases[] = {
        {"count far too large", 4, 1000, 3, "Open: directory holds 3 of 1000 entries"},
        {"directory beyond the end", 8, 0x7FFFFFFFu, 0, "Open: directory holds 0 of 3 entries"},
        {"directory one byte further: the last entry would end beyond", 8, 83, 2,
         "Open: directory holds 2 of 3 entries"},
        {"directory offset wraps round to the header", 8, 0xFFFFFFF0u, 0,
         "Open: directory holds 0 of 3 entries"},
        {"offset beyond the end is listed as stored", 82, 0xFFFFFFFFu, 3, ""},
    };
    for (const Patch& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes wad = fixtures::build_wad3(three());
        // Three 32-byte entries follow byte 82, 178 bytes in all. A directory moved to 83 has 95
        // bytes left, which hold two whole entries.
        ASSERT_EQ(wad.size(), 82u + 96u);
        fixtures::set_le32(wad, c.at, c.value);
        Opened a("DAMAGED.WAD", wad);
        // A damaged directory still opens, even with no entries left; only the message and the
        // count show the damage.
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
    }
}

TEST(Wad3Archive, ItsSampleIsClaimedByNoOtherRowAndItClaimsNoOtherArchive) {
    const fixtures::Bytes wad = fixtures::build_wad3(three());
    formats::Head head{};
    std::copy_n(wad.begin(), head.size(), head.begin());
    for (const char* file : {"TEX.WAD", "tex", "TEX.PAK"}) {
        SCOPED_TRACE(file);
        Opened a(file, wad);
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_wad3);
        for (int row = 0; row < T::veskftypes_count; ++row) {
            // Open settles on one type, which would hide a second row claiming the same bytes, so
            // every row's detect is asked directly.
            const bool taken =
                formats::kFormats[static_cast<std::size_t>(row)]->detect(*a, head, T::veskftype_unknown);
            EXPECT_EQ(taken, row == T::veskftype_wad3)
                << a->FileTypeName[static_cast<std::size_t>(row)].data();
        }
    }
    // An archive that a design format takes by its extension is read as before.
    Opened lbx("TEX.LBX", wad);
    EXPECT_EQ(lbx->VeskfInfo.type, T::veskftype_lbx);
    // The signature is compared whole.
    fixtures::Bytes wad4 = wad;
    // Only the last signature byte changes, so a check of the first three would still accept this
    // file.
    wad4[3] = '4';
    Opened other("TEX4.WAD", wad4);
    EXPECT_EQ(other.ok, 0);
}

} // namespace
