// RollCage index: 16-byte entries named by number, their data in the img file beside the index.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// The index opened, its data file beside it.
struct OpenedRoll : Opened {
    // Both files must share the base name, which also appears in lower case in the names listed
    // for the entries.
    OpenedRoll(const std::string& base, const fixtures::RollArchive& a) :
        Opened(base + ".IDX", a.index, {{base + ".img", a.data}}) {}
};

// The names stay empty because the index has no place for them. Sizes grow by one from 100, so
// each entry can be told by its size, and the offsets are their running sums: 0, 100, 201, 303.
std::vector<fixtures::Entry> entries(int n) {
    std::vector<fixtures::Entry> out;
    for (int i = 0; i < n; ++i)
        out.push_back(
            {"", fixtures::filled(static_cast<std::size_t>(100 + i), static_cast<std::uint8_t>(i), 7)});
    return out;
}

TEST(RollIndex, NamesEntriesByNumberWithOffsetsInTheDataFile) {
    OpenedRoll a("DATA", fixtures::build_roll(entries(4)));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_roll);
    EXPECT_EQ(a->VeskfInfo.files_count, 4u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 0u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 16u);
    EXPECT_EQ(a->VeskfInfo.name_len, 0u);
    EXPECT_EQ(a->VeskfInfo.lib_size, 0u);
    EXPECT_EQ(a->VeskfInfo.data_start, 0u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->rollRec);
    const Listed want[] = {{"data\\file1", 0, 100, 1},
                           {"data\\file2", 100, 101, 1},
                           {"data\\file3", 201, 102, 1},
                           {"data\\file4", 303, 103, 1}};
    for (int i : {3, 1, 0, 2}) EXPECT_EQ(read(*a.v, i), want[i]) << i;
    // Sets the position again after the mixed order above, so the two -1 requests must give
    // entries 2 and 3.
    EXPECT_EQ(read(*a.v, 1), want[1]);
    EXPECT_EQ(read(*a.v, -1), want[2]);
    EXPECT_EQ(read(*a.v, -1), want[3]);
    EXPECT_EQ(message_shown(), "");
}

TEST(RollIndex, CountsSixteenByteEntriesOfTheWholeIndex) {
    // 48 bytes are too few for detection, so the header step is run by hand on the open stream.
    OpenedRoll small("DATA", fixtures::build_roll(entries(3)));
    EXPECT_EQ(small.ok, 0);
    // Detection left no type behind to work with, so it is set before the header step, which then
    // takes the count from the index length: 48 / 16 = 3.
    small->VeskfInfo.type = CVeskFiles::veskftype_roll;
    small->GetFileMainInfo(CVeskFiles::veskftype_roll);
    EXPECT_EQ(small->VeskfInfo.set, 1);
    EXPECT_EQ(small->VeskfInfo.files_count, 3u);
    EXPECT_EQ(read(*small.v, 2), (Listed{"data\\file3", 201, 102, 1}));

    OpenedRoll big("Tracks", fixtures::build_roll(entries(256)));
    ASSERT_EQ(big.ok, 1);
    EXPECT_EQ(big->VeskfInfo.files_count, 256u);
    // The number in the name is one more than the index and is not limited to a byte: entry 255 is
    // file256.
    EXPECT_EQ(read(*big.v, 255).name, "tracks\\file256");
}

TEST(RollIndex, ListsOffsetsAndSizesBeyondTheDataFileAsStored) {
    fixtures::RollArchive roll = fixtures::build_roll(entries(4));
    // Entry 1 starts at 16 in the index, with its offset first and its size four bytes later.
    fixtures::set_le32(roll.index, 16, 0xFFFFFFF0u);
    fixtures::set_le32(roll.index, 20, 0x7FFFFFFFu);
    // With ten bytes of data left, entry 2 at 201 lies beyond the file as well, yet continuing
    // still reaches it, because the next entry is found in the index and not through the data.
    roll.data.resize(10);
    OpenedRoll a("FAR", roll);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a.v, 1), (Listed{"far\\file2", 0xFFFFFFF0u, 0x7FFFFFFFu, 1}));
    EXPECT_EQ(read(*a.v, -1), (Listed{"far\\file3", 201, 102, 1}));
}

} // namespace
