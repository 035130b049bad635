// DAT (Moorhuhn3) archives: 64-byte entries from 64, up to one named "****" or the start of the data.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

constexpr std::size_t kDataStartAt = 48;

std::vector<fixtures::Entry> two() {
    return {{"data\\a.pcx", fixtures::filled(30, 1, 7)}, {"data\\b.wav", fixtures::filled(45, 2, 7)}};
}

TEST(Moor3Archive, ListsTheEntriesUpToAndWithTheOneNamedStars) {
    Opened a("MH3.DAT", fixtures::build_moor3(two()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_moor3);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 64u);
    EXPECT_EQ(a->VeskfInfo.data_start, 256u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 64u);
    EXPECT_EQ(a->VeskfInfo.name_len, 48u);
    EXPECT_EQ(a->VeskfInfo.lib_size, 0u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->moor3Rec);
    const Listed want[] = {{"data\\a.pcx", 256, 30, 1}, {"data\\b.wav", 286, 45, 1}, {"****", 331, 0, 1}};
    for (int i : {2, 1, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
}

TEST(Moor3Archive, EndsTheDirectoryAtTheDataStartWithoutAStarsEntry) {
    struct Case {
        std::uint32_t data_start;
        std::uint32_t files_count;
        // clang-format off
    } cases[] = {
        {192, 2},        // as built: two entries, then the data
        {202, 3},        // an entry begins at 192, before the data: the data's first bytes count as one
        {191, 2}, {129, 2}, {128, 1}, {100, 1}, {0, 1}, // the first entry is always counted
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_start);
        fixtures::Bytes dat = fixtures::build_moor3(two(), false);
        fixtures::set_le32(dat, kDataStartAt, c.data_start);
        Opened a("NOSTARS.DAT", dat);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.data_start, c.data_start);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        EXPECT_EQ(read(*a, 0), (Listed{"data\\a.pcx", 192, 30, 1}));
    }
}

TEST(Moor3Archive, RecognisesTheStarsNameUpToItsFirstZeroByteOnly) {
    struct Case {
        std::string field;
        std::uint32_t files_count;
        // clang-format off
    } cases[] = {
        {"****", 2},
        {std::string("****\0junk", 9), 2},
        {"*****", 3},
        {"***", 3},
        {" ****", 3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Opened a("STARS.DAT",
                 fixtures::build_moor3(
                     {{"A", fixtures::filled(30, 1, 7)}, {c.field, {}}, {"C", fixtures::filled(30, 2, 7)}},
                     false));
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
    }
}

TEST(Moor3Archive, TakesAFortyEightCharacterNameWholeAndNothingAfterIt) {
    const std::string name48(48, 'M');
    Opened a("LONG.DAT", fixtures::build_moor3({{name48, fixtures::filled(20, 1, 7)}}));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{name48, 192, 20, 1}));
    EXPECT_EQ(read(*a, -1), (Listed{"****", 212, 0, 1}));
}

// The directory walk at opening stops at the end of the archive whatever the header says.
TEST(Moor3Archive, CountsNoFurtherThanTheArchiveHolds) {
    struct Case {
        const char* what;
        std::size_t size;         // the archive cut to this many bytes (0: as built)
        std::uint32_t data_start; // patched into the header
        std::uint32_t files_count;
    } cases[] = {
        {"data start beyond the end: every whole 64 bytes count", 0, 0xFFFFFFFFu, 3},
        {"data start beyond the end, archive cut in the second entry", 160, 0xFFFFFFFFu, 1},
        {"header only, cut in the first entry", 100, 0xFFFFFFFFu, 0},
        {"shorter than the header", 60, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two entries without a closing one and 75 bytes of data: 267 bytes.
        fixtures::Bytes dat = fixtures::build_moor3(two(), false);
        ASSERT_EQ(dat.size(), 267u);
        fixtures::set_le32(dat, kDataStartAt, c.data_start);
        if (c.size != 0) dat.resize(c.size);
        Opened a("CUT.DAT", dat);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), "");
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        if (c.size == 60) {
            EXPECT_EQ(a->VeskfInfo.data_start, 0u); // a header that cannot be read whole gives nothing
        }
    }
}

} // namespace
