// LGP archives: names and record offsets from the directory, each size from the stored file's data record.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

constexpr std::uint32_t kDir = 16, kEntry = 27, kRecordHead = 24;

std::vector<fixtures::Entry> three() {
    return {{"AHIB.RSD", fixtures::filled(40, 1, 7)},
            {"AKFF.TEX", fixtures::filled(0, 2, 7)},
            {"BLIN68.HRC", fixtures::filled(77, 3, 7)}};
}

// Where the builder puts the data of entry i: records follow the directory, each a head and the data.
std::vector<Listed> expected(const std::vector<fixtures::Entry>& entries) {
    std::vector<Listed> out;
    std::uint32_t record = kDir + kEntry * static_cast<std::uint32_t>(entries.size());
    for (const auto& e : entries) {
        out.push_back({e.name, record + kRecordHead, static_cast<std::uint32_t>(e.data.size()), 1});
        record += kRecordHead + static_cast<std::uint32_t>(e.data.size());
    }
    return out;
}

TEST(LgpArchive, ListsNamesDataOffsetsAndSizesFromTheRecords) {
    Opened a("CHAR.LGP", fixtures::build_lgp(three()));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_lgp);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 16u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 27u);
    EXPECT_EQ(a->VeskfInfo.name_len, 20u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->lgpRec);
    const std::vector<Listed> want = expected(three());
    for (int i : {2, 0, 1, 1, 2}) EXPECT_EQ(read(*a, i), want[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(read(*a, 0), want[0]);
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(a->rec_num, 2);
    EXPECT_EQ(message_shown(), "");
}

TEST(LgpArchive, TakesTheSizeFromTheRecordAtTheStoredOffset) {
    fixtures::Bytes lgp = fixtures::build_lgp({{"ONE", fixtures::filled(200, 4, 7)}});
    fixtures::set_le32(lgp, kDir + 20, 100);
    fixtures::set_le32(lgp, 120, 12345);
    Opened a("ONE.LGP", lgp);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 0), (Listed{"ONE", 124, 12345, 1}));
}

// Records far beyond the stream's buffer: the size is read there and the next entry still follows.
TEST(LgpArchive, ReadsOnThroughTheDirectoryAfterEachDistantRecord) {
    std::vector<fixtures::Entry> big;
    for (int i = 0; i < 6; ++i)
        big.push_back({"PART" + std::to_string(i), fixtures::filled(70000 + 11 * i, 7, 7)});
    Opened a("BIG.LGP", fixtures::build_lgp(big));
    ASSERT_EQ(a.ok, 1);
    const std::vector<Listed> want = expected(big);
    EXPECT_EQ(read(*a, 0), want[0]);
    for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(read(*a, -1), want[i]) << i;
    for (int i = 5; i >= 0; --i) EXPECT_EQ(read(*a, i), want[static_cast<std::size_t>(i)]) << i;
}

// Entry 1 points at a record whose length cannot be in the archive: the request ends without a size,
// without a message, and the entry read before stays the one to continue from.
TEST(LgpArchive, GivesNameAndOffsetButNoSizeForARecordBeyondTheArchive) {
    const fixtures::Bytes base = fixtures::build_lgp(three());
    const auto size = static_cast<std::uint32_t>(base.size());
    struct Case {
        const char* what;
        std::uint32_t record;
        Listed entry1;
    } cases[] = {
        {"record 24 bytes before the end", size - 24, {"AKFF.TEX", size, 0, 0}},
        {"record at the end", size, {"AKFF.TEX", size + 24, 0, 0}},
        {"record wholly beyond", size + 1000, {"AKFF.TEX", size + 1024, 0, 0}},
        {"offset that wraps to 8", 0xFFFFFFF0u, {"AKFF.TEX", 8, 0, 0}},
        {"offset that wraps to 0", 0xFFFFFFE8u, {"AKFF.TEX", 0, 0, 0}},
        {"offset that leaves the length unwrapped", 0xFFFFFFEAu, {"AKFF.TEX", 2, 0, 0}},
        {"largest offset", 0xFFFFFFFFu, {"AKFF.TEX", 23, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes lgp = base;
        fixtures::set_le32(lgp, kDir + kEntry + 20, c.record);
        Opened a("DAMAGED.LGP", lgp);
        ASSERT_EQ(a.ok, 1);
        const std::vector<Listed> want = expected(three());
        EXPECT_EQ(read(*a, 0), want[0]);
        con::reset();
        EXPECT_EQ(read(*a, 1), c.entry1);
        EXPECT_EQ(message_shown(), "");
        EXPECT_EQ(a->rec_num, 0);
        EXPECT_EQ(read(*a, -1), c.entry1);
        EXPECT_EQ(read(*a, 2), want[2]);
    }
}

TEST(LgpArchive, ReadsTheLengthOfARecordWhoseDataEndsTheArchive) {
    // The last record holds one byte, the archive's last: its length lies inside, so it is complete.
    Opened a("LAST.LGP",
             fixtures::build_lgp({{"A", fixtures::filled(40, 8, 7)}, {"B", fixtures::filled(1, 9, 7)}}));
    ASSERT_EQ(a.ok, 1);
    const Listed b = read(*a, 1);
    EXPECT_EQ(b.set, 1);
    EXPECT_EQ(b.size, 1u);
    EXPECT_EQ(b.offset + 1, a->VeskfInfo.filesize);
}

TEST(LgpArchive, RefusesDamagedDirectoriesAsTheTableSays) {
    // clang-format off
    const Damage cases[] = {
        // 286 bytes in all: room for (286 - 16) / 27 = 10 entries.
        {"count far too large", [](fixtures::Bytes& b) { fixtures::set_le32(b, 12, 1000); }, 10,
         "Open: directory holds 10 of 1000 entries"},
        {"count of four thousand million", [](fixtures::Bytes& b) { fixtures::set_le32(b, 12, 0xFFFFFFFFu); }, 10,
         "Open: directory holds 10 of 4294967295 entries"},
        {"archive ends one byte inside the directory", [](fixtures::Bytes& b) { b.resize(kDir + kEntry * 3 - 1); },
         2, "Open: directory holds 2 of 3 entries"},
        {"archive ends inside the second entry", [](fixtures::Bytes& b) { b.resize(kDir + kEntry * 2 - 1); }, 1,
         "Open: directory holds 1 of 3 entries"},
    };
    // clang-format on
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes lgp = fixtures::build_lgp(three());
        ASSERT_EQ(lgp.size(), 286u);
        c.damage(lgp);
        Opened a("DAMAGED.LGP", lgp);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        EXPECT_EQ(read(*a, 0).name, "AHIB.RSD");
    }
}

} // namespace
