// PAK (Quake) archives: the directory's offset and length in the header, 64-byte entries.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// The sizes 40, 0 and 9 add up to the 49 data bytes used in the offsets below. The empty middle
// file takes no room, so it shares offset 52 with the file after it.
std::vector<fixtures::Entry> three() {
    return {{"progs.dat", fixtures::filled(40, 1, 7)},
            {"maps/e1m1.bsp", fixtures::filled(0, 2, 7)},
            {"sound/items/r_item1.wav", fixtures::filled(9, 3, 7)}};
}

TEST(QuakePak, ListsNamesOffsetsAndSizesAsStored) {
    const fixtures::Bytes pak = fixtures::build_quake_pak(three());
    Opened a("PAK0.PAK", pak);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_pak);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    // The builder puts the directory behind the data, so it starts after the 12-byte header and
    // the 49 data bytes, at 61.
    EXPECT_EQ(a->VeskfInfo.lib_start, 12u + 49u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 64u);
    EXPECT_EQ(a->VeskfInfo.name_len, 56u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->pakRec);
    const Listed want[] = {
        {"progs.dat", 12, 40, 1}, {"maps/e1m1.bsp", 52, 0, 1}, {"sound/items/r_item1.wav", 52, 9, 1}};
    for (int i : {1, 2, 0, 2}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, 0), want[0]);
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
}

// The count is the directory length divided by 64 and rounded down: 130 gives 2, 127 gives 1 and
// 63 gives 0. The three built entries take 192 bytes, so each length tried lies inside the archive
// and no message is due.
TEST(QuakePak, CountsWholeEntriesOfTheDirectoryLength) {
    struct Case {
        std::uint32_t length;
        std::uint32_t files_count;
    } cases[] = {{130, 2}, {128, 2}, {127, 1}, {64, 1}, {63, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        fixtures::Bytes pak = fixtures::build_quake_pak(three());
        fixtures::set_le32(pak, 8, c.length);
        Opened a("LEN.PAK", pak);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        EXPECT_EQ(message_shown(), "");
    }
}

// The entry's offset field follows the 56 name bytes directly and begins with the byte 12 here, so
// reading past the field would add a character to the name.
TEST(QuakePak, TakesAFullWidthNameWholeAndNothingAfterIt) {
    const std::string name56(56, 'N');
    Opened a("FULL.PAK", fixtures::build_quake_pak({{name56, fixtures::filled(60, 4, 7)}}));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{name56, 12, 60, 1}));
}

TEST(QuakePak, ListsEntriesThatPointBeyondTheArchiveAsStored) {
    fixtures::Bytes pak = fixtures::build_quake_pak(three());
    const std::size_t dir = 12 + 49;
    // An entry keeps its offset at 56 and its size at 60. Listing hands both back unchanged,
    // though their sum does not fit in 32 bits; code that uses them to reach the data must check
    // them itself.
    fixtures::set_le32(pak, dir + 56, 0xFFFFFFF0u);
    fixtures::set_le32(pak, dir + 60, 0x7FFFFFFFu);
    Opened a("FAR.PAK", pak);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{"progs.dat", 0xFFFFFFF0u, 0x7FFFFFFFu, 1}));
}

// The header holds the directory's offset at 4 and its length at 8, so 64000 claims 64000 / 64 =
// 1000 entries. From 0xFFFFFFC0 the first entry would end at exactly 2^32, and a 32-bit sum would
// put the second at 0, inside the file.
TEST(QuakePak, RefusesDamagedDirectoriesAsTheTableSays) {
    // 12 + 49 bytes of data, then 3 entries: 253 bytes.
    // clang-format off
    const Damage cases[] = {
        {"length claims 1000 entries", [](fixtures::Bytes& b) { fixtures::set_le32(b, 8, 64000); }, 3,
         "Open: directory holds 3 of 1000 entries"},
        {"directory starts beyond the end", [](fixtures::Bytes& b) { fixtures::set_le32(b, 4, 254); }, 0,
         "Open: directory holds 0 of 3 entries"},
        {"directory offset wraps the entries round to the header",
         [](fixtures::Bytes& b) { fixtures::set_le32(b, 4, 0xFFFFFFC0u); }, 0, "Open: directory holds 0 of 3 entries"},
        {"archive ends one byte before the last entry does", [](fixtures::Bytes& b) { b.pop_back(); }, 2,
         "Open: directory holds 2 of 3 entries"},
    };
    // clang-format on
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes pak = fixtures::build_quake_pak(three());
        // The table's numbers rest on this size: 254 is just past the end, and one byte less
        // leaves 191 directory bytes, which is two whole entries.
        ASSERT_EQ(pak.size(), 253u);
        c.damage(pak);
        Opened a("DAMAGED.PAK", pak);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        // With a count of 0 there is no entry to read; otherwise the first one must have survived
        // the damage unchanged.
        if (c.files_count > 0) {
            EXPECT_EQ(read(*a, 0), (Listed{"progs.dat", 12, 40, 1}));
        }
    }
}

} // namespace
