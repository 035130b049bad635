// WTN archives: scrambled values, file entries numbered among directory entries, names of any length.
#include <gtest/gtest.h>

#include "tests/archive/formats/variable_format_test.h"

namespace {

using fixtures::Bytes;
using fixtures::Listed;
using fixtures::WtnItem;

// The name has a default because these tests vary the contents of the archive and not what it is
// called.
struct WtnTest : variable_test::ArchiveTest {
    int open(const Bytes& bytes, const std::string& name = "DATA.WTN") { return open_as(name, bytes); }
};

// An item whose third value is 1 is a directory entry. The values 0, 2, -7 and 0x7FFFFFFF all
// stand for files, so a reader that tests for one particular file value would lose entries.
TEST_F(WtnTest, NumbersFileEntriesOnlyAndNamesThemByTheirOwnNames) {
    const Bytes a = fixtures::filled(10, 1), b = fixtures::filled(20, 2), c = fixtures::filled(5, 3),
                d = fixtures::filled(1, 4);
    const std::vector<WtnItem> items = {
        {"SOUNDS", {}, 1, 3}, {"A.WAV", a, 0, 0},  {"LEVELS", {}, 1, 12345},
        {"B.WAV", b, 2, 0},   {"C.DAT", c, -7, 0}, {"", d, 0x7FFFFFFF, 0},
    };
    ASSERT_EQ(open(fixtures::build_wtn(items)), 1);
    EXPECT_EQ(v->VeskfInfo.type, CVeskFiles::veskftype_wtn);
    EXPECT_EQ(v->VeskfInfo.files_count, 4u);
    // The files take 10 + 20 + 5 + 1 = 36 bytes, and the directory follows straight after them.
    EXPECT_EQ(v->VeskfInfo.lib_start, fixtures::kWtnDataStart + 36);
    // The limit of 256 covers 255 characters and the terminating zero.
    EXPECT_EQ(v->VeskfInfo.name_len, 256u);
    const std::uint32_t at = fixtures::kWtnDataStart;
    const std::vector<Listed> want = {
        {"A.WAV", at, 10, 1}, {"B.WAV", at + 10, 20, 1}, {"C.DAT", at + 30, 5, 1}, {"", at + 35, 1, 1}};
    // Directory entries take up no number, so A.WAV is 0 and B.WAV is 1 although LEVELS stands
    // between them. An empty name is still a valid entry.
    EXPECT_EQ(fixtures::read_numbers(*v, fixtures::all_numbers(*v)), want);
    EXPECT_EQ(fixtures::read_continuing(*v), want);
}

// The masks are applied by exclusive or, so applying them again restores the value: 0x40 ^ mask ^
// mask is 0x40. A stored zero therefore reads as the mask itself.
TEST_F(WtnTest, UndoesTheMasksOfOffsetAndSize) {
    struct Case {
        std::uint32_t stored_offset, stored_size, offset, size;
    } cases[] = {
        {0x40u ^ fixtures::kWtnOffsetMask, 0x100u ^ fixtures::kWtnSizeMask, 0x40, 0x100},
        {fixtures::kWtnOffsetMask, fixtures::kWtnSizeMask, 0, 0},
        {0, 0, fixtures::kWtnOffsetMask, fixtures::kWtnSizeMask}, // listed as unscrambled, even past the end
    };
    Bytes base = fixtures::build_wtn({{"X", fixtures::filled(4, 0), 0, 0}});
    // The word at 60 is the directory's offset. From there, 9 bytes precede the name, the name
    // takes 1, and 4 more bytes come before the masked offset and size.
    const std::size_t tail = fixtures::get_le32(base, 60) + 9 + 1 + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Bytes b = base;
        fixtures::set_le32(b, tail, c.stored_offset);
        fixtures::set_le32(b, tail + 4, c.stored_size);
        ASSERT_EQ(open(b), 1);
        v->ReadRec(0);
        EXPECT_EQ(fixtures::current(*v), (Listed{"X", c.offset, c.size, 1}));
    }
}

// A name is cut in the listing but must be passed over at its full stored length. Skipping just
// 255 of the 300 characters would make the reader take the rest of the name for the next entry.
// The directory entry with 400 characters needs the same care, though it is not counted.
TEST_F(WtnTest, KeepsTheFirst255CharactersOfALongNameAndReadsOn) {
    const std::string long_name(300, 'L');
    const std::string just_fits(255, 'F');
    const std::vector<WtnItem> items = {{long_name, fixtures::filled(3, 0), 0, 0},
                                        {std::string(400, 'D'), {}, 1, 0},
                                        {"NEXT.BIN", fixtures::filled(2, 0), 0, 0},
                                        {just_fits, fixtures::filled(1, 0), 0, 0},
                                        {"", fixtures::filled(1, 0), 0, 0}};
    ASSERT_EQ(open(fixtures::build_wtn(items)), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 4u);
    const std::vector<Listed> got = fixtures::read_numbers(*v, {0, 1, 2, 3});
    EXPECT_EQ(got[0].name, std::string(255, 'L'));
    EXPECT_EQ(got[1], (Listed{"NEXT.BIN", fixtures::kWtnDataStart + 3, 2, 1}));
    EXPECT_EQ(got[2].name, just_fits);
    // The earlier files hold 3 + 2 + 1 = 6 bytes, which gives this offset.
    EXPECT_EQ(got[3], (Listed{"", fixtures::kWtnDataStart + 6, 1, 1}));
    EXPECT_EQ(fixtures::read_continuing(*v), got);
}

TEST_F(WtnTest, DirectoryAtTheEndOfTheArchiveHasNoEntries) {
    const Bytes b = fixtures::build_wtn({});
    // This confirms that the sample is the boundary case: the directory's offset equals the
    // archive's size.
    ASSERT_EQ(fixtures::get_le32(b, 60), b.size());
    ASSERT_EQ(open(b), 1);
    EXPECT_EQ(v->VeskfInfo.files_count, 0u);
    v->ReadRec(0);
    EXPECT_EQ(v->FileRec.set, 0);
}

// Entries that do not lie wholly inside the archive end the directory, and are not counted.
TEST_F(WtnTest, DirectoryEndsAtAnEntryThatLeavesTheArchive) {
    const std::vector<WtnItem> items = {{"A", fixtures::filled(3, 0), 0, 0},
                                        {"B", fixtures::filled(3, 0), 0, 0}};
    const Bytes good = fixtures::build_wtn(items);
    // An entry takes 9 bytes, its name and a 16-byte tail, here 26 in all, so this is where the
    // second one starts. Its name length is stored 5 bytes further on.
    const std::size_t second = fixtures::get_le32(good, 60) + 9 + 1 + 16;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t word;
        std::uint32_t count;
    } cases[] = {
        {"directory offset past the end", 60, 0xFFFFFFF0u, 0},
        {"directory offset inside the header", 60, 0, 0},
        {"huge name length", second + 5, 0xFFFFFFFFu, 1},
        {"name length one too many", second + 5, 2, 1},
        {"file tail turned into a directory tail", second, 1, 1},
    };
    // The second entry ends exactly with the archive, so a name longer by one byte already pushes
    // it out. A length of 0xFFFFFFFF would, in 32-bit arithmetic, make the entry 24 bytes long and
    // seem to fit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        fixtures::set_le32(b, c.at, c.word);
        ASSERT_EQ(open(b), 1);
        EXPECT_EQ(v->VeskfInfo.files_count, c.count);
        // The entries that were counted must all still be readable, by number and by continuation.
        list_complete_both_ways();
    }
}

TEST_F(WtnTest, TruncatedArchivesEndCleanly) {
    const Bytes whole = fixtures::build_wtn({{"D", {}, 1, 2},
                                             {"ONE", fixtures::filled(4, 1), 0, 0},
                                             {"TWO.TXT", fixtures::filled(3, 2), 0, 0},
                                             {"3", fixtures::filled(2, 3), 5, 0}});
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        if (open(part) == 0) {
            // An archive may be refused for being too short below 56 bytes. From there on it must
            // open, however little of the directory is left.
            EXPECT_LT(cut, 56u);
            continue;
        }
        // At every cut the count must match what can be read in full, so a half-present last entry
        // may not be counted.
        const std::vector<Listed> listed = list_complete_both_ways();
        if (cut == whole.size()) {
            // Four items give three files, since D is a directory entry.
            EXPECT_EQ(listed.size(), 3u);
        }
    }
}

} // namespace
