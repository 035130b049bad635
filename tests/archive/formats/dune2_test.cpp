// Dune 2 PAK archives: offsets with zero-terminated names, sizes taken from the next offset or the end.
#include <gtest/gtest.h>

#include "tests/archive/formats/variable_format_test.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::Listed;

struct Dune2Test : variable_test::ArchiveTest {
    int open(const Bytes& bytes, const std::string& name = "DATA.PAK") { return open_as(name, bytes); }
};

TEST_F(Dune2Test, SizesRunToTheNextOffsetAndTheLastToTheEnd) {
    const Bytes b =
        fixtures::build_dune2({{"A.VOC", fixtures::filled(76, 1)}, {"B.VOC", fixtures::filled(80, 2)}});
    ASSERT_EQ(b.size(), 180u);
    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_dune2);
    EXPECT_EQ(v->VeskfInfo.files_count, 2u);
    EXPECT_EQ(v->VeskfInfo.lib_start, 0u);
    EXPECT_EQ(v->VeskfInfo.name_len, 256u);
    const std::vector<Listed> want = {{"A.VOC", 24, 76, 1}, {"B.VOC", 100, 80, 1}};
    EXPECT_EQ(fixtures::read_numbers(*v, {0, 1}), want);
    EXPECT_EQ(fixtures::read_continuing(*v), want);
    EXPECT_EQ(fixtures::read_numbers(*v, {1, 0}), (std::vector<Listed>{want[1], want[0]}));
}

TEST_F(Dune2Test, KeepsTheFirst255CharactersOfALongNameAndReadsOn) {
    const std::vector<Entry> entries = {{std::string(300, 'N'), fixtures::filled(10, 0)},
                                        {"", fixtures::filled(5, 0)},
                                        {std::string(255, 'M'), fixtures::filled(7, 0)},
                                        {"LAST.BIN", fixtures::filled(60, 0)}};
    const Bytes b = fixtures::build_dune2(entries);
    ASSERT_EQ(open(b), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 4u);
    const std::uint32_t data = 4 + (4 + 301) + (4 + 1) + (4 + 256) + (4 + 9);
    const std::vector<Listed> want = {{std::string(255, 'N'), data, 10, 1},
                                      {"", data + 10, 5, 1},
                                      {std::string(255, 'M'), data + 15, 7, 1},
                                      {"LAST.BIN", data + 22, 60, 1}};
    EXPECT_EQ(fixtures::read_numbers(*v, {0, 1, 2, 3}), want);
    EXPECT_EQ(fixtures::read_continuing(*v), want);
}

TEST_F(Dune2Test, ANextOffsetBelowItsOwnGivesThe32BitDifference) {
    Bytes b = fixtures::build_dune2({{"A", fixtures::filled(30, 0)}, {"B", fixtures::filled(30, 0)}});
    b[6] = 10; // the second offset word, after "A\0": now 10, below the first entry's 16
    b[7] = b[8] = b[9] = 0;
    ASSERT_EQ(open(b), 1);
    v->ReadRec(0);
    EXPECT_EQ(v->FileRec.offset, 16u);
    EXPECT_EQ(v->FileRec.size, 0xFFFFFFFAu);
}

// Detection reads the word before the first stored file, so a copy cut inside the directory is not taken
// for a Dune 2 archive at all; one cut inside the data lists every entry, the last one up to the cut.
TEST_F(Dune2Test, TruncatedArchivesEndCleanly) {
    const std::vector<Entry> entries = {{std::string(20, 'A'), fixtures::filled(20, 1)},
                                        {std::string(20, 'B'), fixtures::filled(9, 2)},
                                        {std::string(20, 'C'), fixtures::filled(30, 3)}};
    const Bytes whole = fixtures::build_dune2(entries);
    const std::size_t data = 4 + 3 * 25;
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const int opened = open(part);
        EXPECT_EQ(opened, cut >= data ? 1 : 0);
        if (opened == 0) continue;
        ASSERT_EQ(v->VeskfInfo.files_count, 3u);
        const std::vector<Listed> listed = list_complete_both_ways();
        EXPECT_EQ(listed[2].size, static_cast<std::uint32_t>(cut - (data + 29)));
    }
}

// The last name never ends: the entry is counted, and refused with a message when it is requested.
TEST_F(Dune2Test, NameRunningIntoTheEndIsRefusedWhenRequested) {
    Bytes b;
    fixtures::put_le32(b, 8);          // entry 0 at 8; bytes 4..7 are the zero word detection looks for
    b.push_back(0);                    // entry 0: empty name
    fixtures::put_le32(b, 0x01000000); // entry 1, whose name runs to the end
    fixtures::put_text(b, std::string(60, 'Z'));
    ASSERT_EQ(open(b), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 2u);
    v->ReadRec(0);
    EXPECT_EQ(fixtures::current(*v), (Listed{"", 8, 0x01000000 - 8, 1}));
    con::reset();
    v->ReadRec(1);
    EXPECT_EQ(fixtures::current(*v), Listed{});
    EXPECT_EQ(fixtures::last_message(), "ReadRec: Error reading");
    v->ReadRec(0);
    v->ReadRec(-1);
    EXPECT_EQ(v->FileRec.set, 0);
    EXPECT_EQ(v->rec_num, 0);
}

} // namespace
