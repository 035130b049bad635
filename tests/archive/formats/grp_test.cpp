// GRP archives: entries named by number, offsets derived from the sizes of the entries before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// Builds GRP archives in memory, opens them through the archive object and compares the entries
// read back with expected values. The directory stores a size for each entry but no offset, so an
// entry's offset is the start of the data, 16 + 16 * count, plus the sizes of the entries before
// it. That is why the tests vary the order of requests: forwards, backwards, shuffled or by
// continuation (-1), an entry must come out the same. Others cover stored names, sums that wrap at
// 32 bits, and directories whose count does not fit the archive.
fixtures::Bytes filled(std::size_t n, std::uint8_t seed) { return fixtures::filled(n, seed, 7); }

// The data starts at 16 + 3 * 16 = 64, so the sizes 10 and 20 put the second and third entries at
// 64 + 10 = 74 and 74 + 20 = 94.
TEST(GrpArchive, NamesEntriesByNumberAndDerivesOffsetsFromTheSizes) {
    Opened a("DUKE3D.GRP", fixtures::build_grp({{"GAME.CON", fixtures::filled(10, 1, 7)},
                                                {"TILES000.ART", fixtures::filled(20, 2, 7)},
                                                {"E1L1.MAP", fixtures::filled(30, 3, 7)}}));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_grp);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 16u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 16u);
    EXPECT_EQ(a->VeskfInfo.name_len, 12u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->grpRec);
    // The prefix is the archive's file name in lower case without its extension; the number counts
    // from 1 while requests count from 0.
    const Listed want[] = {
        {"duke3d\\file1", 64, 10, 1}, {"duke3d\\file2", 74, 20, 1}, {"duke3d\\file3", 94, 30, 1}};
    // Entry 2 comes first, before any request has passed over the sizes ahead of it; 0 then goes
    // back, and the repeated 2 must not add a size twice.
    for (int i : {2, 0, 1, 2, 2}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, 0), want[0]);
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
}

TEST(GrpArchive, GivesTheStoredNamesToACallerThatAsksForThem) {
    // Twelve bytes fill the field; an empty field keeps the entry's number.
    const fixtures::Bytes grp = fixtures::build_grp(
        {{"TILES000.ART", filled(10, 1)}, {"", filled(20, 2)}, {"readme.txt", filled(30, 3)}});
    Opened a("DUKE3D.GRP", grp);
    ASSERT_EQ(a.ok, 1);
    // Set after the open, so the flag has to act on each read and not on the opening.
    a->StoredNames = true;
    const Listed want[] = {
        {"TILES000.ART", 64, 10, 1}, {"duke3d\\file2", 74, 20, 1}, {"readme.txt", 94, 30, 1}};
    for (int i : {2, 0, 1}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(a->FileRec.typed_len, 0u);
    a->StoredNames = false;
    // Clearing the flag brings the numbered names back without opening the archive again.
    EXPECT_EQ(read(*a, 0).name, "duke3d\\file1");
}

TEST(GrpArchive, GivesTheSameEntriesInEveryOrderOfRequests) {
    std::vector<fixtures::Entry> entries;
    std::vector<Listed> want;
    std::uint32_t at = 16 + 16 * 60;
    for (std::uint32_t i = 0; i < 60; ++i) {
        // Sizes run from 0 to 22. Entry 0 is empty and entry 1 has 14 bytes, so both start at 976
        // and entry 2 at 990: an empty entry shares its offset with the next one.
        const std::uint32_t size = (i * 37) % 23;
        entries.push_back({"F" + std::to_string(i), fixtures::filled(size, static_cast<std::uint8_t>(i), 7)});
        want.push_back({"sound\\file" + std::to_string(i + 1), at, size, 1});
        at += size;
    }
    Opened a("Sound.Grp", fixtures::build_grp(entries));
    ASSERT_EQ(a.ok, 1);

    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(read(*a, static_cast<long>(i)), want[i]) << "ascending " << i;
    // The ascending loop ended on the last entry, where a continuation has nothing left to read,
    // so go back to the start first.
    EXPECT_EQ(read(*a, 0), want[0]);
    for (std::size_t i = 1; i < want.size(); ++i) EXPECT_EQ(read(*a, -1), want[i]) << "continuation " << i;
    for (std::size_t i = want.size(); i-- > 0;)
        EXPECT_EQ(read(*a, static_cast<long>(i)), want[i]) << "descending " << i;

    std::vector<long> order(want.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<long>(i);
    // The fixed seed gives the same order on every run with the same library, so a failure can be
    // repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (long n : order) {
        EXPECT_EQ(read(*a, n), want[static_cast<std::size_t>(n)]) << "shuffled " << n;
        // A rescan leaves the stream at the next entry, so reading on from it stays right.
        if (static_cast<std::size_t>(n) + 1 < want.size()) {
            EXPECT_EQ(read(*a, -1), want[static_cast<std::size_t>(n) + 1]) << "after " << n;
        }
    }
}

TEST(GrpArchive, ReadsOnCorrectlyAfterAFailedOrRefusedRequest) {
    Opened a("ABC.GRP", fixtures::build_grp({{"A", fixtures::filled(10, 1, 7)},
                                             {"B", fixtures::filled(20, 2, 7)},
                                             {"C", fixtures::filled(30, 3, 7)}}));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(read(*a, 1), (Listed{"abc\\file2", 74, 20, 1}));
    a->ReadRec(3); // out of range: nothing changes
    // Entry 1 was the last successful request, so this continues with entry 2 at 74 + 20 = 94.
    EXPECT_EQ(read(*a, -1), (Listed{"abc\\file3", 94, 30, 1}));
    EXPECT_EQ(read(*a, 0), (Listed{"abc\\file1", 64, 10, 1}));
    // Jumps over entry 1, whose size still has to be counted: 64 + 10 + 20 = 94.
    EXPECT_EQ(read(*a, 2), (Listed{"abc\\file3", 94, 30, 1}));
}

TEST(GrpArchive, IgnoresTheStoredNames) {
    const std::vector<fixtures::Bytes> data = {fixtures::filled(40, 1, 7), fixtures::filled(25, 2, 7)};
    // Both archives have the same file name, each in its own temporary directory, because that
    // name becomes part of the entry names; only the stored names differ.
    Opened a("X.GRP", fixtures::build_grp({{"ONE.ART", data[0]}, {"TWO.MAP", data[1]}}));
    Opened b("X.GRP", fixtures::build_grp({{"ABCDEFGHIJKL", data[0]}, {"", data[1]}}));
    ASSERT_EQ(a.ok, 1);
    ASSERT_EQ(b.ok, 1);
    for (long n : {0L, 1L}) EXPECT_EQ(read(*a, n), read(*b, n)) << n;
    EXPECT_EQ(read(*a, 1), (Listed{"x\\file2", 88, 25, 1}));
}

// The derived offsets are 32-bit sums, as the offsets of the format are: sizes that add up past 4 GiB
// wrap round, and every way of reading gives the same wrapped value.
TEST(GrpArchive, SumsTheSizesInThirtyTwoBits) {
    fixtures::Bytes grp = fixtures::build_grp({{"A", fixtures::filled(1, 1, 7)},
                                               {"B", fixtures::filled(1, 2, 7)},
                                               {"C", fixtures::filled(40, 3, 7)}});
    // The size is the last four bytes of a 16-byte record. Only the fields change, the data does
    // not grow, and the open accepts sizes that reach beyond the archive.
    fixtures::set_le32(grp, 16 + 12, 0xFFFFFFF0u);
    fixtures::set_le32(grp, 32 + 12, 0x20u);
    Opened a("WRAP.GRP", grp);
    ASSERT_EQ(a.ok, 1);
    // 64 + 0xFFFFFFF0 is 0x100000030, which leaves 0x30 in 32 bits; adding 0x20 gives 0x50.
    const Listed want[] = {
        {"wrap\\file1", 64, 0xFFFFFFF0u, 1}, {"wrap\\file2", 0x30, 0x20, 1}, {"wrap\\file3", 0x50, 40, 1}};
    EXPECT_EQ(read(*a, 2), want[2]);
    EXPECT_EQ(read(*a, 1), want[1]);
    EXPECT_EQ(read(*a, 0), want[0]);
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, 2), want[2]);
}

TEST(GrpArchive, RefusesDamagedDirectoriesAsTheTableSays) {
    // Three entries of 10, 20 and 30 bytes: 124 bytes in all, room for (124 - 16) / 16 = 6 entries.
    struct Case {
        const char* what;
        std::function<void(fixtures::Bytes&)> damage;
        std::uint32_t files_count;
        const char* open_message;
        // Shows that the start of the data follows the count that was kept, not the one claimed:
        // with 6 entries kept out of 1000 it is 16 + 96 = 112.
        Listed entry0;
        // clang-format off
    } cases[] = {
        {"count far too large", [](fixtures::Bytes& b) { fixtures::set_le32(b, 12, 1000); }, 6,
         "Open: directory holds 6 of 1000 entries", {"bad\\file1", 16 + 96, 10, 1}},
        {"count of four thousand million", [](fixtures::Bytes& b) { fixtures::set_le32(b, 12, 0xFFFFFFFFu); }, 6,
         "Open: directory holds 6 of 4294967295 entries", {"bad\\file1", 16 + 96, 10, 1}},
        {"archive ends inside the last entry", [](fixtures::Bytes& b) {
             // Leaves 63 bytes, one short of the third record: (63 - 16) / 16 gives 2 whole
             // records.
             b.resize(16 + 16 * 3 - 1);
             b.resize(std::max<std::size_t>(b.size(), 56));
         },
         2, "Open: directory holds 2 of 3 entries", {"bad\\file1", 16 + 32, 10, 1}},
        {"archive ends right after the directory", [](fixtures::Bytes& b) { b.resize(64); }, 3, "",
         {"bad\\file1", 64, 10, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes grp = fixtures::build_grp({{"A", fixtures::filled(10, 1, 7)},
                                                   {"B", fixtures::filled(20, 2, 7)},
                                                   {"C", fixtures::filled(30, 3, 7)}});
        ASSERT_EQ(grp.size(), 124u);
        c.damage(grp);
        Opened a("BAD.GRP", grp);
        // A count that does not fit is no reason to fail: the open still returns 1 and lowers
        // files_count.
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
        // In the last row the entry starts at 64, exactly where the archive ends, and is listed
        // all the same: the directory has to fit, the data does not.
        EXPECT_EQ(read(*a, 0), c.entry0);
    }
}

} // namespace
