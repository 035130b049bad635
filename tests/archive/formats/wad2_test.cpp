// WAD2 archives: count and directory offset in the header, 32-byte entries with the name last.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// The data takes 40 + 0 + 30 = 70 bytes after the 12-byte header, which puts the directory at 82.
// The empty middle entry shares its offset, 52, with the entry after it.
std::vector<fixtures::Entry> three() {
    return {{"CONCHARS", fixtures::filled(40, 1, 7)},
            {"WALL1_1", fixtures::filled(0, 2, 7)},
            {"+0BUTTON", fixtures::filled(30, 3, 7)}};
}

TEST(Wad2Archive, ListsNamesOffsetsAndSizesAsStored) {
    Opened a("GFX.WAD", fixtures::build_wad2(three()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_wad2);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 82u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 32u);
    EXPECT_EQ(a->VeskfInfo.name_len, 16u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->wad2Rec);
    const Listed want[] = {{"CONCHARS", 12, 40, 1}, {"WALL1_1", 52, 0, 1}, {"+0BUTTON", 52, 30, 1}};
    // Reading backwards ends on entry 0, so the two -1 requests below must give entries 1 and 2.
    for (int i : {2, 1, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
}

// Sixteen characters fill the name field and leave no room for a terminating zero, so the reader
// has to stop at the field's width or run on into the entry for B.
TEST(Wad2Archive, TakesAFullWidthNameWholeAndIgnoresTheUninterpretedWords) {
    const std::string name16 = "ABCDEFGHIJKLMNOP";
    fixtures::Bytes wad =
        fixtures::build_wad2({{name16, fixtures::filled(50, 4, 7)}, {"B", fixtures::filled(10, 5, 7)}});
    const std::size_t dir = 12 + 60;
    // Neither word may reach the listing: entry 0 must still show offset 12 and size 50.
    fixtures::set_le32(wad, dir + 8, 0xDEADBEEFu);
    fixtures::set_le32(wad, dir + 12, 0xFFFFFFFFu);
    Opened a("FULL.WAD", wad);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{name16, 12, 50, 1}));
    EXPECT_EQ(a->wad2Rec.u1, 0xDEADBEEFu);
    EXPECT_EQ(read(*a, -1), (Listed{"B", 62, 10, 1}));
}

TEST(Wad2Archive, RefusesDamagedDirectoriesAsTheTableSays) {
    const Patch cases[] = {
        {"count far too large", 4, 1000, 3, "Open: directory holds 3 of 1000 entries"},
        {"directory beyond the end", 8, 0x7FFFFFFFu, 0, "Open: directory holds 0 of 3 entries"},
        {"directory one byte further: the last entry would end beyond", 8, 83, 2,
         "Open: directory holds 2 of 3 entries"},
        {"offset beyond the end is listed as stored", 82, 0xFFFFFFFFu, 3, ""},
    };
    // A damaged directory does not make the open fail. The count drops to the entries that fit and
    // a message reports the loss. With the directory at 83, three entries would end at 83 + 96 =
    // 179, one past the 178 bytes, so two remain.
    for (const Patch& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes wad = fixtures::build_wad2(three());
        // The offsets 4, 8 and 82 in the cases hold for this exact layout, so a changed sample
        // must stop the test here.
        ASSERT_EQ(wad.size(), 82u + 96u);
        fixtures::set_le32(wad, c.at, c.value);
        Opened a("DAMAGED.WAD", wad);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
    }
    fixtures::Bytes wad = fixtures::build_wad2(three());
    fixtures::set_le32(wad, 82, 0xFFFFFFFFu);
    Opened a("FAR.WAD", wad);
    // The directory check covers where entries lie, not where they point, so the impossible offset
    // comes back unchanged.
    EXPECT_EQ(read(*a, 0), (Listed{"CONCHARS", 0xFFFFFFFFu, 40, 1}));
}

} // namespace
