// The directory-reading frame on a fixed-length format: requests in any order, the continuation request,
// the bound of the archive and a directory count the archive cannot hold.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

std::vector<fixtures::Entry> ten_lumps() {
    std::vector<fixtures::Entry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(
            {"LUMP" + std::to_string(i), fixtures::filled(10 + static_cast<std::size_t>(i), 1, 7)});
    return entries;
}

// Entry i of ten_lumps() in a PWAD: data from 12, one after another.
Listed lump(int i) {
    std::uint32_t at = 12;
    for (int k = 0; k < i; ++k) at += 10 + static_cast<std::uint32_t>(k);
    return {"LUMP" + std::to_string(i), at, 10 + static_cast<std::uint32_t>(i), 1};
}

TEST(DirectoryFrame, ReadsEntriesInAnyOrderWithTheSameResults) {
    Opened a("TEN.WAD", fixtures::build_pwad(ten_lumps()));
    ASSERT_EQ(a.ok, 1);
    ASSERT_EQ(a->VeskfInfo.files_count, 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(read(*a, i), lump(i)) << "ascending " << i;
    for (int i = 9; i >= 0; --i) EXPECT_EQ(read(*a, i), lump(i)) << "descending " << i;
    for (int i : {3, 3, 7, 0, 9, 1}) EXPECT_EQ(read(*a, i), lump(i)) << "scattered " << i;
    EXPECT_EQ(a->rec_num, 1);
}

TEST(DirectoryFrame, ContinuesAfterTheEntryReadLast) {
    Opened a("TEN.WAD", fixtures::build_pwad(ten_lumps()));
    ASSERT_EQ(a.ok, 1);

    // Right after opening there is nothing to continue from.
    a->FileRec.name = {'X', '\0'};
    a->ReadRec(-1);
    EXPECT_STREQ(a->FileRec.name.data(), "X");
    EXPECT_EQ(a->rec_num, -1);
    EXPECT_EQ(a->recpos_set, 0);

    EXPECT_EQ(read(*a, 5), lump(5));
    EXPECT_EQ(read(*a, -1), lump(6));
    EXPECT_EQ(a->rec_num, 6);
    for (int i = 7; i < 10; ++i) EXPECT_EQ(read(*a, -1), lump(i));
    EXPECT_EQ(a->rec_num, 9);
    // After the last entry a continuation changes nothing.
    EXPECT_EQ(read(*a, -1), lump(9));
    EXPECT_EQ(a->rec_num, 9);

    // A continuation reads on from the last successful request, wherever others moved the stream.
    EXPECT_EQ(read(*a, 2), lump(2));
    a->veskf.seek(0);
    EXPECT_EQ(read(*a, -1), lump(3));
}

// Entries are decoded where the stream's buffer holds them, and read out of it where one lies across the
// buffer's edge: a directory that starts at 12 + 20000 puts 16-byte entries across every 64 KiB edge.
TEST(DirectoryFrame, ReadsEntriesThatLieAcrossTheEdgesOfTheStreamsBuffer) {
    std::vector<fixtures::Entry> entries;
    for (int i = 0; i < 20000; ++i)
        entries.push_back({"L" + std::to_string(i), {static_cast<std::uint8_t>(i)}});
    Opened a("EDGES.WAD", fixtures::build_pwad(entries));
    ASSERT_EQ(a.ok, 1);
    ASSERT_NE(a->VeskfInfo.lib_start % 16, 0u);
    const auto want = [](int i) {
        return Listed{"L" + std::to_string(i), 12 + static_cast<std::uint32_t>(i), 1, 1};
    };
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(read(*a, i == 0 ? 0 : -1), want(i)) << "in order " << i;
    for (int i = 19999; i >= 0; i -= 7) ASSERT_EQ(read(*a, i), want(i)) << "backwards " << i;
}

TEST(DirectoryFrame, OutOfRangeRequestsChangeNothing) {
    Opened a("TEN.WAD", fixtures::build_pwad(ten_lumps()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 4), lump(4));
    con::reset();
    for (long n : {10L, 11L, -2L, 0x7FFFFFFFL}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(read(*a, n), lump(4));
        EXPECT_EQ(a->rec_num, 4);
    }
    EXPECT_EQ(message_shown(), "");
    EXPECT_EQ(read(*a, -1), lump(5));
}

TEST(DirectoryFrame, ReadsAnEntryThatEndsExactlyAtTheEndOfTheArchive) {
    // The directory is the last thing in a PWAD, so its last entry ends at the last byte.
    const fixtures::Bytes wad = fixtures::build_pwad(ten_lumps());
    {
        Opened a("EXACT.WAD", wad);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.files_count, 10u);
        EXPECT_EQ(read(*a, 9), lump(9));
        EXPECT_EQ(message_shown(), "");
    }
    // One byte short, the last entry would end one byte beyond: the directory is cut before it.
    fixtures::Bytes short_wad(wad.begin(), wad.end() - 1);
    Opened a("SHORT.WAD", short_wad);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(message_shown(), "Open: directory holds 9 of 10 entries");
    EXPECT_EQ(a->VeskfInfo.files_count, 9u);
    EXPECT_EQ(read(*a, 8), lump(8));
    EXPECT_EQ(read(*a, 9), lump(8));
    EXPECT_EQ(read(*a, -1), lump(8));
}

TEST(DirectoryFrame, CutsACountTheArchiveCannotHoldToTheEntriesThatFit) {
    fixtures::Bytes wad = fixtures::build_pwad(ten_lumps());
    fixtures::set_le32(wad, 4, 1000);
    Opened a("CLAIMS.WAD", wad);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(message_shown(), "Open: directory holds 10 of 1000 entries");
    EXPECT_EQ(a->VeskfInfo.files_count, 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(read(*a, i), lump(i));
    con::reset();
    EXPECT_EQ(read(*a, 10), lump(9));
    EXPECT_EQ(read(*a, 999), lump(9));
    EXPECT_EQ(message_shown(), "");
}

TEST(DirectoryFrame, HoldsNoEntriesWhenTheDirectoryStartsBeyondTheEnd) {
    // A directory starting beyond the end holds nothing; the count claims entries all the same.
    fixtures::Bytes wad = fixtures::build_pwad(ten_lumps());
    fixtures::set_le32(wad, 8, 0xFFFFFFF0u);
    Opened a("GONE.WAD", wad);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(message_shown(), "Open: directory holds 0 of 10 entries");
    EXPECT_EQ(a->VeskfInfo.files_count, 0u);
    a->ReadRec(0);
    EXPECT_EQ(a->rec_num, -1);
}

TEST(DirectoryFrame, DoesNothingWithoutAnOpenArchive) {
    Opened a("TEN.WAD", fixtures::build_pwad(ten_lumps()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 3), lump(3));
    a->Close();
    EXPECT_EQ(read(*a, 4), lump(3));
    EXPECT_EQ(read(*a, -1), lump(3));
    a->GetFileMainInfo(CVeskFiles::veskftype_pwad);
    EXPECT_EQ(a->VeskfInfo.files_count, 10u);
}

TEST(DirectoryFrame, StartsAfreshForEveryArchiveOpened) {
    Opened a("TEN.WAD", fixtures::build_pwad(ten_lumps()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 9), lump(9));
    const std::string other = a.dir.write(
        "TWO.WAD",
        fixtures::build_pwad({{"A", fixtures::filled(30, 2, 7)}, {"B", fixtures::filled(30, 3, 7)}}));
    ASSERT_EQ(a->Open(other.c_str()), 1);
    EXPECT_EQ(a->rec_num, -1);
    EXPECT_EQ(a->recpos_set, 0);
    EXPECT_EQ(read(*a, -1), lump(9));
    EXPECT_EQ(read(*a, 1), (Listed{"B", 42, 30, 1}));
}

} // namespace
