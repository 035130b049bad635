// IWAD and PWAD archives: one layout, 16-byte entries with an 8-byte name.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// The sizes 0, 50, 28 and 5 add up to 83, so the directory starts at 12 + 83 = 95. Four entries of
// 16 bytes bring the archive to 159 bytes.
std::vector<fixtures::Entry> lumps() {
    return {{"MAP01", fixtures::filled(0, 1, 7)},
            {"THINGS", fixtures::filled(50, 2, 7)},
            {"LINEDEFS", fixtures::filled(28, 3, 7)},
            {"VILE\\1", fixtures::filled(5, 4, 7)}};
}

// An empty lump does not move the offset, so MAP01 and THINGS both start at 12. The backslash in
// the last name is kept as it is.
const Listed kWant[] = {
    {"MAP01", 12, 0, 1}, {"THINGS", 12, 50, 1}, {"LINEDEFS", 62, 28, 1}, {"VILE\\1", 90, 5, 1}};

TEST(WadArchive, ListsPwadAndIwadAlike) {
    for (const char* magic : {"PWAD", "IWAD"}) {
        SCOPED_TRACE(magic);
        Opened a("DOOM.WAD", fixtures::build_pwad(lumps(), magic));
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.type,
                  magic[0] == 'P' ? CVeskFiles::veskftype_pwad : CVeskFiles::veskftype_iwad);
        EXPECT_EQ(a->VeskfInfo.files_count, 4u);
        EXPECT_EQ(a->VeskfInfo.lib_start, 95u);
        EXPECT_EQ(a->VeskfInfo.rec_len, 16u);
        EXPECT_EQ(a->VeskfInfo.name_len, 8u);
        EXPECT_EQ(a->VeskfInfo.rec, &a->ipwadRec);
        // The last explicit request is for entry 1, so continuation goes on with 2 and 3.
        for (int i : {3, 0, 2, 1}) EXPECT_EQ(read(*a, i), kWant[i]) << i;
        EXPECT_EQ(read(*a, -1), kWant[2]);
        EXPECT_EQ(read(*a, -1), kWant[3]);
        EXPECT_EQ(message_shown(), "");
    }
}

TEST(WadArchive, TakesAnEightCharacterNameWholeAndNothingAfterIt) {
    // LINEDEFS fills its field; the next entry's offset follows at once.
    Opened a("FULL.WAD", fixtures::build_pwad(lumps()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 2).name, "LINEDEFS");
    // Index 8 is the place after the eight stored characters. The record needs its own zero there,
    // because the field in the archive has none.
    EXPECT_EQ(a->ipwadRec.name[8], '\0');
}

TEST(WadArchive, ListsEntriesThatPointBeyondTheArchiveAsStored) {
    fixtures::Bytes wad = fixtures::build_pwad(lumps());
    // The second entry starts at 95 + 16 = 111 with its offset, and its size follows four bytes
    // later. Offset plus size would wrap to 0x10 in 32 bits, yet both values must be listed
    // unchanged.
    fixtures::set_le32(wad, 95 + 16, 0xFFFFFFF0u);
    fixtures::set_le32(wad, 95 + 20, 0x20u);
    Opened a("FAR.WAD", wad);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 1), (Listed{"THINGS", 0xFFFFFFF0u, 0x20u, 1}));
}

TEST(WadArchive, RefusesDamagedDirectoriesAsTheTableSays) {
    // 12 + 83 bytes of data, 4 entries: 159 bytes.
    // clang-format off
    const Patch cases[] = {
        {"count far too large", 4, 1000, 4, "Open: directory holds 4 of 1000 entries"},
        {"count of four thousand million", 4, 0xFFFFFFFFu, 4, "Open: directory holds 4 of 4294967295 entries"},
        {"count zero", 4, 0, 0, ""},
        {"directory beyond the end", 8, 160, 0, "Open: directory holds 0 of 4 entries"},
        {"directory offset near 4 GiB", 8, 0xFFFFFFF8u, 0, "Open: directory holds 0 of 4 entries"},
        {"directory one byte further", 8, 96, 3, "Open: directory holds 3 of 4 entries"},
    };
    // clang-format on
    for (const Patch& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes wad = fixtures::build_pwad(lumps());
        ASSERT_EQ(wad.size(), 159u);
        fixtures::set_le32(wad, c.at, c.value);
        Opened a("DAMAGED.WAD", wad);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        // The last entry is read back when the count alone was changed. With the directory moved,
        // the entries would be read from shifted bytes and could not match.
        if (c.files_count > 0 && c.at == 4) {
            EXPECT_EQ(read(*a, 3), kWant[3]);
        }
    }
}

} // namespace
