// Swine archives: a directory of entries with names of their own length, offsets from the data area.
#include <gtest/gtest.h>

#include "tests/archive/formats/variable_format_test.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::Listed;

struct SwineTest : variable_test::ArchiveTest {
    int open(const Bytes& bytes, const std::string& name = "LEVEL.SWN") { return open_as(name, bytes); }
};

TEST_F(SwineTest, OffsetsCountFromTheDataAreaAfterTheDirectory) {
    const Bytes b = fixtures::build_swine(
        {{"TANK.3D", fixtures::filled(40, 1)}, {"MAP\\HILL.MAP", fixtures::filled(25, 2)}});
    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_swine);
    EXPECT_EQ(v->VeskfInfo.lib_start, 16u);
    EXPECT_EQ(v->VeskfInfo.lib_size, 256u);
    EXPECT_EQ(v->VeskfInfo.data_start, 272u);
    EXPECT_EQ(v->VeskfInfo.name_len, 256u);
    ASSERT_EQ(v->VeskfInfo.files_count, 2u);
    const std::vector<Listed> want = {{"TANK.3D", 272, 40, 1}, {"MAP\\HILL.MAP", 312, 25, 1}};
    EXPECT_EQ(fixtures::read_numbers(*v, {0, 1}), want);
    EXPECT_EQ(fixtures::read_continuing(*v), want);
    EXPECT_EQ(b.size(), 272u + 65u);
}

TEST_F(SwineTest, NamesEndAtTheirLengthOrAtAZeroByte) {
    const std::string longest(255, 'W');
    const std::vector<Entry> entries = {
        {"", fixtures::filled(1, 0)},      {longest, fixtures::filled(2, 0)},
        {"SHORT", fixtures::filled(3, 0)}, {std::string("AB\0CD", 5), fixtures::filled(4, 0)},
        {"X", fixtures::filled(5, 0)},     {std::string("\0HIDDEN", 7), fixtures::filled(6, 0)},
    };
    ASSERT_EQ(open(fixtures::build_swine(entries)), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 6u);
    const std::vector<Listed> got = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
    const std::vector<std::string> names = {"", longest, "SHORT", "AB", "X", ""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(got[i].name, names[i]) << i;
        EXPECT_EQ(got[i].set, 1);
    }
    EXPECT_EQ(fixtures::read_continuing(*v), got);
    // The name length field itself decides: a 255-byte field is read whole.
    v->ReadRec(1);
    EXPECT_EQ(v->swineRec.name_len, 255);
}

// The directory length only bounds where entries may start; the end of the archive bounds the rest.
TEST_F(SwineTest, DirectoryLengthBeyondTheArchiveEndsWithTheArchive) {
    Bytes b = fixtures::build_swine({{"A", fixtures::filled(3, 0)}, {"B", {}}});
    const std::size_t size = b.size();
    fixtures::set_le32(b, 12, 0xFFFFFF00u);
    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(v->VeskfInfo.data_start, 0xFFFFFF10u);
    // The padded second entry ends 3 bytes before the end: too short for another entry.
    EXPECT_EQ(v->VeskfInfo.files_count, 2u);
    // With 20 more bytes, the data of A and the zeros after them read as one more entry.
    b.resize(size + 20, 0);
    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(v->VeskfInfo.files_count, 3u);
    EXPECT_EQ(fixtures::read_continuing(*v).back(), (Listed{"\x02", 0xFFFFFF10u, 0, 1}));
}

TEST_F(SwineTest, TruncatedArchivesEndCleanly) {
    const Bytes whole = fixtures::build_swine({{"FIRST.BIN", fixtures::filled(7, 1)},
                                               {"SECOND", fixtures::filled(3, 2)},
                                               {"THIRD.TXT", fixtures::filled(9, 3)}});
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        if (open(part) == 0) {
            EXPECT_LT(cut, 56u);
            continue;
        }
        ASSERT_LE(v->VeskfInfo.files_count, 3u);
        const std::vector<Listed> listed = list_complete_both_ways();
        if (cut >= 16 + 256) {
            EXPECT_EQ(listed.size(), 3u);
        }
    }
}

} // namespace
