// VOL archives: the offset table's rules, the runs it forms, default names, and damaged tables.
#include <gtest/gtest.h>

#include "tests/archive/formats/variable_format_test.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::Listed;

// A table written as given, the file then padded (or cut) to `size` bytes.
Bytes table_archive(const std::vector<std::uint32_t>& table, std::size_t size) {
    // The first word of a table serves twice: it is the offset of the first file and the length of
    // the table in bytes. Four words therefore start with 16 and eight words with 32, unless a
    // case means to break that.
    Bytes b = fixtures::build_vol({}, table);
    // The filler makes offsets such as 100 and 250 lie inside the file without real data behind
    // them, which is enough because the tests compare offsets and sizes, not contents.
    b.resize(size, 0xEE);
    return b;
}

// GoogleTest builds the fixture anew for each test, so `v` and `dir` are not shared between tests,
// though loops inside one test do reuse them.
struct VolTest : variable_test::ArchiveTest {
    int open(const std::string& name, const Bytes& bytes) { return open_as(name, bytes); }
};

TEST_F(VolTest, ListsTheFilesOfTheTableWithDefaultNames) {
    ASSERT_EQ(open("SOUND.VOL", table_archive({16, 100, 250, 0}, 250)), 1);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_vol);
    // Three offsets make two files, because a file runs from one offset to the next: 100 - 16 = 84
    // and 250 - 100 = 150. The 250 ends the last file and starts none.
    EXPECT_EQ(v->VeskfInfo.files_count, 2u);
    EXPECT_EQ(v->VeskfInfo.lib_start, 0u);
    EXPECT_EQ(v->VeskfInfo.rec_len, 0u);
    EXPECT_EQ(v->VeskfInfo.name_len, 0u);
    const std::vector<Listed> want = {{"sound\\file1", 16, 84, 1}, {"sound\\file2", 100, 150, 1}};
    EXPECT_EQ(fixtures::read_numbers(*v, {0, 1}), want);
}

TEST_F(VolTest, DefaultNamesCountFromOneInTheArchivesLowerCaseName) {
    std::vector<Entry> entries;
    for (int i = 0; i < 12; ++i)
        entries.push_back({"", fixtures::filled(static_cast<std::size_t>(3 + i), 1)});
    ASSERT_EQ(open("Sound.Vol", fixtures::build_vol(entries)), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 12u);
    v->ReadRec(0);
    EXPECT_STREQ(v->FileRec.name.data(), "sound\\file1");
    // Record numbers count from 0 and default names from 1, so record 9 is file10. Its size is 3 +
    // 9 = 12.
    v->ReadRec(9);
    EXPECT_STREQ(v->FileRec.name.data(), "sound\\file10");
    EXPECT_EQ(v->FileRec.size, 12u);
}

// The table must have a length divisible by 16, must not decrease, may hold nothing but zeros
// after a zero, and must stay within the archive. Equal neighbours form no file: 32, 32, 100, 100,
// 100, 250 gives 32 to 100 and 100 to 250. In the case without a closing zero, the 400 in the last
// word adds no third file.
TEST_F(VolTest, AcceptsOnlySoundTables) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> table;
        std::size_t size;
        int opened;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> entries; // offset, size
    } cases[] = {
        {"typical table", {16, 100, 250, 0}, 250, 1, {{16, 84}, {100, 150}}},
        {"repeated values merge", {32, 32, 100, 100, 100, 250, 0, 0}, 250, 1, {{32, 68}, {100, 150}}},
        {"no closing zero", {16, 100, 250, 400}, 400, 1, {{16, 84}, {100, 150}}},
        {"value equal to the size", {16, 100, 250, 0}, 250, 1, {{16, 84}, {100, 150}}},
        {"first word zero", {0, 5, 7, 9}, 64, 1, {}},
        {"all words equal", {16, 16, 16, 16}, 64, 1, {}},
        {"length not a multiple of 16", {20, 100, 250, 0, 0}, 250, 0, {}},
        {"values decrease", {16, 100, 50, 0}, 250, 0, {}},
        {"value after a zero", {16, 0, 100, 0}, 250, 0, {}},
        {"value beyond the archive", {16, 100, 251, 0}, 250, 0, {}},
        {"table longer than the archive", {64, 64, 64, 64}, 60, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same object opens one table after another, so a refused table must not spoil the
        // opening of the next.
        ASSERT_EQ(open("T.VOL", table_archive(c.table, c.size)), c.opened);
        // The type is set even when the table is refused: the archive is recognised first and its
        // table judged afterwards.
        EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_vol);
        if (c.opened == 0) continue;
        ASSERT_EQ(v->VeskfInfo.files_count, c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            v->ReadRec(static_cast<long>(i));
            EXPECT_EQ(v->FileRec.set, 1);
            EXPECT_EQ(v->FileRec.offset, c.entries[i].first);
            EXPECT_EQ(v->FileRec.size, c.entries[i].second);
        }
    }
}

TEST_F(VolTest, ExplicitNumbersInAnyOrderMatchContinuation) {
    std::vector<Entry> entries;
    for (int i = 0; i < 9; ++i)
        entries.push_back({"", fixtures::filled(static_cast<std::size_t>(10 + 7 * i), 3)});
    // Repeated offsets inside the table must not shift the runs.
    Bytes b = fixtures::build_vol(entries);
    ASSERT_EQ(open("MUSIC.VOL", b), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 9u);
    const std::vector<Listed> forward = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
    // Nine files need nine starts and one end, which is 40 bytes of table. The next multiple of 16
    // is 48, where the first file begins.
    EXPECT_EQ(forward.front(), (Listed{"music\\file1", 48, 10, 1}));
    EXPECT_EQ(fixtures::read_continuing(*v), forward);
    // The order jumps back, repeats 3 and skips ahead, so a reader that can merely walk forward
    // from its last position would return wrong runs.
    const std::vector<long> order = {8, 3, 3, 0, 7, 1, 6, 2, 5, 4};
    const std::vector<Listed> mixed = fixtures::read_numbers(*v, order);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(mixed[i], forward[static_cast<std::size_t>(order[i])]);

    v->ReadRec(1);
    // An explicit request also sets the place from which -1 goes on: after record 1 comes record
    // 2.
    v->ReadRec(-1);
    EXPECT_EQ(fixtures::current(*v), forward[2]);
    EXPECT_EQ(v->rec_num, 2);
}

TEST_F(VolTest, RepeatedWordsAreCrossedByContinuationToo) {
    // Eight words make 32 bytes of table. The runs are 32 to 40 and 40 to 90, and the second 90
    // must not produce an empty third file.
    ASSERT_EQ(open("R.VOL", table_archive({32, 32, 40, 40, 40, 90, 90, 0}, 100)), 1);
    const std::vector<Listed> want = {{"r\\file1", 32, 8, 1}, {"r\\file2", 40, 50, 1}};
    EXPECT_EQ(fixtures::read_continuing(*v), want);
    EXPECT_EQ(fixtures::read_numbers(*v, {1, 0}), (std::vector<Listed>{want[1], want[0]}));
}

// A table length word read from a foreign head claims hundreds of millions of words; the table is read no
// further than the archive goes.
TEST_F(VolTest, HostileTableLengthEndsWithTheArchive) {
    // Read as a little-endian word, "PWAD" is 0x44415750. It is divisible by 16, so the length
    // rule alone does not refuse it.
    const Bytes pwad =
        fixtures::build_pwad({{"MAP01", fixtures::filled(40, 0)}, {"THINGS", fixtures::filled(30, 9)}});
    EXPECT_EQ(open("X.VOL", pwad), 0);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_vol);
    EXPECT_EQ(v->VeskfInfo.set, 0);

    // All words equal to the claimed length: nothing decreases, only the size rule refuses it.
    Bytes same;
    // This makes 65536 words, or 256 KiB, while each value points more than a thousand million
    // bytes into the archive.
    for (int i = 0; i < 64 * 1024; ++i) fixtures::put_le32(same, 0x44415750u);
    EXPECT_EQ(open("Y.VOL", same), 0);
}

// The table's last value is the archive's end, so every shorter copy is refused when it is opened.
TEST_F(VolTest, TruncatedArchivesAreRefusedCleanly) {
    std::vector<Entry> entries;
    for (int i = 0; i < 5; ++i) entries.push_back({"", fixtures::filled(static_cast<std::size_t>(6 + i), 5)});
    const Bytes whole = fixtures::build_vol(entries);
    // The upper bound is included so that the last round opens the uncut archive and shows that
    // the sample itself is valid.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const int opened = open("CUT.VOL", part);
        EXPECT_EQ(opened, cut == whole.size() ? 1 : 0);
        if (opened == 0) continue;
        const std::vector<Listed> listed = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
        EXPECT_EQ(fixtures::read_continuing(*v), listed);
        for (const Listed& e : listed)
            if (e.set) {
                // The sum is taken in 64 bits, since a 32-bit sum could wrap and pass the check.
                EXPECT_LE(std::uint64_t{e.offset} + e.size, cut);
            }
    }
}

} // namespace
