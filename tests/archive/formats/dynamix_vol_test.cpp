// Dynamix volumes: "PVOL" and " VOL" with the names and index in a footer, "VOL " with tagged blocks in
// front; every entry's data behind the 8-byte header of its "VBLK" block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;
using T = CVeskFiles;

std::vector<fixtures::Entry> three() {
    return {{"base.cs", fixtures::filled(30, 1, 7)},
            {"empty.txt", {}},
            {"skins\\tree.bmp", fixtures::filled(13, 2, 7)}};
}

// Where the entries' data begin in what the builder writes: the blocks from 8 on, each 8 bytes of header
// and its data padded to 4.
std::vector<Listed> footer_listing() {
    return {{"base.cs", 16, 30, 1}, {"empty.txt", 56, 0, 1}, {"skins\\tree.bmp", 64, 13, 1}};
}

TEST(DynamixVolume, FooterVolumesListTheirNamesInEntryOrder) {
    for (const char* tag : {"PVOL", " VOL"}) {
        SCOPED_TRACE(tag);
        Opened a("TRIBES.VOL", fixtures::build_pvol(three(), tag));
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_pvol);
        EXPECT_EQ(a->VeskfInfo.files_count, 3u);
        EXPECT_EQ(a->VeskfInfo.rec_len, 17u);
        const std::vector<Listed> want = footer_listing();
        for (int i : {2, 0, 1}) EXPECT_EQ(read(*a, i), want[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(read(*a, -1), want[2]);
        EXPECT_EQ(message_shown(), "");
    }
}

TEST(DynamixVolume, HeaderVolumesNameEachEntryByItsPlaceAmongTheNames) {
    // The blocks after "VOL " (8), "volh" (8), "vols" (8 + 4 + 33 bytes of names, 40 padded) and "voli"
    // (8 + 5 * 14, 72 padded): from 144 on.
    Opened a("MAPS.VOL", fixtures::build_dvol(three(), 2));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, T::veskftype_dvol);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u); // the unused entries close the index
    EXPECT_EQ(a->VeskfInfo.rec_len, 14u);
    const Listed want[] = {
        {"base.cs", 152, 30, 1}, {"empty.txt", 192, 0, 1}, {"skins\\tree.bmp", 200, 13, 1}};
    for (int i : {1, 2, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[1]);
    // Entries name their place among the names, in any order.
    fixtures::Bytes swapped = fixtures::build_dvol(three());
    const std::size_t index = 8 + 8 + 8 + 40 + 8; // the index's first entry
    fixtures::set_le32(swapped, index, 8);        // "empty.txt"
    fixtures::set_le32(swapped, index + 14, 0);   // "base.cs"
    fixtures::set_le32(swapped, index + 28, 99);  // beyond the names: a default name
    Opened b("SWAP.VOL", swapped);
    ASSERT_EQ(b.ok, 1);
    EXPECT_EQ(read(*b, 0).name, "empty.txt");
    EXPECT_EQ(read(*b, 1).name, "base.cs");
    EXPECT_EQ(read(*b, 2).name, "swap\\file3");
}

// A compressed entry comes out as stored, so its size is its block's, not the size it unpacks to.
TEST(DynamixVolume, ACompressedEntryIsGivenAsItsStoredBlock) {
    fixtures::Bytes pvol = fixtures::build_pvol(three());
    const std::uint32_t footer = fixtures::get_le32(pvol, 4);
    const std::size_t index = footer + 8 + 33 + 1 + 8; // names, padded to even, then "voli"
    fixtures::set_le32(pvol, index + 12, 5000);        // the size it unpacks to
    pvol[index + 16] = 3;
    Opened a("PACKED.VOL", pvol);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{"base.cs", 16, 30, 1}));
}

TEST(DynamixVolume, AFooterOrHeaderOutOfPlaceRefusesTheArchive) {
    const fixtures::Bytes pvol = fixtures::build_pvol(three());
    const fixtures::Bytes dvol = fixtures::build_dvol(three());
    const std::uint32_t footer = fixtures::get_le32(pvol, 4);
    auto patched = [](fixtures::Bytes b, std::size_t at, std::uint32_t value) {
        fixtures::set_le32(b, at, value);
        return b;
    };
    struct Case {
        const char* what;
        fixtures::Bytes bytes;
    } cases[] = {
        {"footer past the end", patched(pvol, 4, static_cast<std::uint32_t>(pvol.size()))},
        {"footer off by two", patched(pvol, 4, footer + 2)},
        {"names past the end", patched(pvol, footer + 4, 0x7FFFFFF0u)},
        {"names two bytes longer", patched(pvol, footer + 4, 35)},
        {"header block length skips the names", patched(dvol, 12, 4)},
        {"names' block too long", patched(dvol, 20, 0x7FFFFFF0u)},
        {"index tag not where the names end", patched(dvol, 20, 44)},
        {"names' block shorter than its length word", patched(dvol, 20, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened a("BAD.VOL", c.bytes);
        EXPECT_EQ(a.ok, 0);
    }
    // The design's VOL keeps its own files: a "VOL " without "volh" after it is not this layout.
    fixtures::Bytes plain = dvol;
    std::memcpy(plain.data() + 8, "volx", 4);
    Opened b("PLAIN.VOL", plain);
    EXPECT_NE(b->VeskfInfo.type, T::veskftype_dvol);
}

} // namespace
