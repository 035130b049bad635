// LBX archives: count and directory offset in the trailer, names padded with spaces.
#include <gtest/gtest.h>

#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

// Builds LBX archives, opens them through the archive object and checks the directory found
// through the trailer. The last six bytes hold a 16-bit count and then the 32-bit offset of the
// directory, whose records are 20 bytes long with a 12-byte name first. The tests follow that
// path: trailer, count cut to the records that fit, then single entries and the trimming of their
// names. Damaged trailers still open, with fewer entries or none.
TEST(LbxArchive, TakesCountAndDirectoryFromTheLastSixBytes) {
    // 500 + 454 bytes of data, two entries of 20 bytes, the trailer: 1000 bytes.
    const fixtures::Bytes lbx = fixtures::build_lbx(
        {{"FONTS.LBX", fixtures::filled(500, 1, 7)}, {"A B", fixtures::filled(454, 2, 7)}});
    ASSERT_EQ(lbx.size(), 1000u);
    ASSERT_EQ(lbx[994] | lbx[995] << 8, 2);
    Opened a("FONTS.LBX", lbx);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_lbx);
    EXPECT_EQ(a->VeskfInfo.files_count, 2u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 954u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 20u);
    EXPECT_EQ(a->VeskfInfo.name_len, 12u);
    EXPECT_EQ(a->VeskfInfo.rec, &a->lbxRec);
    // There is no header before the data, so the first entry starts at 0.
    const Listed want[] = {{"FONTS.LBX", 0, 500, 1}, {"A B", 500, 454, 1}};
    EXPECT_EQ(read(*a, 1), want[1]);
    EXPECT_EQ(read(*a, 0), want[0]);
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(message_shown(), "");
}

// The cases fit one rule: spaces are dropped from the end of the 12 bytes up to the first other
// byte, and a zero byte ends the name. In "AB", two spaces, zeros and a final space, only that
// final space goes, since the zeros shield the two after "AB".
TEST(LbxArchive, TrimsTheSpacesOfAFullFieldOnly) {
    struct Case {
        // A std::string because some fields contain zero bytes; the one that begins with a zero
        // needs its length given, or it would be empty.
        std::string field; // all 12 bytes
        std::string name;
    } cases[] = {
        {"FONTS.LBX   ", "FONTS.LBX"},
        {std::string("A B") + std::string(9, ' '), "A B"},
        {std::string(12, ' '), ""},
        {std::string("ABC") + std::string(9, '\0'), "ABC"},
        {std::string("AB  ") + std::string(8, '\0'), "AB  "},
        {std::string("AB  ") + std::string(7, '\0') + " ", "AB  "},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {" LEADING.LBX", " LEADING.LBX"},
        {std::string(11, ' ') + "X", std::string(11, ' ') + "X"},
        {std::string("\0BC", 3) + std::string(9, ' '), ""},
    };
    std::vector<fixtures::Entry> entries;
    for (const Case& c : cases) entries.push_back({c.field, fixtures::filled(8, 1, 7)});
    Opened a("NAMES.LBX", fixtures::build_lbx(entries));
    ASSERT_EQ(a.ok, 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("field \"" + cases[i].field + "\"");
        const Listed e = read(*a, static_cast<long>(i));
        EXPECT_EQ(e.name, cases[i].name);
        EXPECT_EQ(e.set, 1);
    }
}

// Read as a signed number, a count with its top bit set would turn into one above four thousand million.
TEST(LbxArchive, ReadsTheCountAsAnUnsignedSixteenBitNumber) {
    std::vector<fixtures::Entry> entries;
    for (int i = 0; i < 33000; ++i) entries.push_back({"E" + std::to_string(i), {}});
    // The only entry with data, so all the later ones are empty and start at 60.
    entries[0].data = fixtures::filled(60, 3, 7);
    Opened a("MANY.LBX", fixtures::build_lbx(entries));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(message_shown(), "");
    EXPECT_EQ(a->VeskfInfo.files_count, 33000u);
    // 32767 is the largest signed 16-bit number; the continuation after it steps over that limit.
    EXPECT_EQ(read(*a, 32767), (Listed{"E32767", 60, 0, 1}));
    EXPECT_EQ(read(*a, -1), (Listed{"E32768", 60, 0, 1}));
    EXPECT_EQ(read(*a, 32999), (Listed{"E32999", 60, 0, 1}));

    fixtures::Bytes small = fixtures::build_lbx({{"ONLY", fixtures::filled(60, 4, 7)}});
    // The count is the first field of the trailer. The archive has 60 + 20 + 6 = 86 bytes, so 26
    // remain from the directory on: room for one record, not 65535.
    fixtures::set_le16(small, small.size() - 6, 0xFFFF);
    Opened b("FULL.LBX", small);
    ASSERT_EQ(b.ok, 1);
    EXPECT_EQ(message_shown(), "Open: directory holds 1 of 65535 entries");
    EXPECT_EQ(b->VeskfInfo.files_count, 1u);
    EXPECT_EQ(read(*b, 0), (Listed{"ONLY", 0, 60, 1}));
}

TEST(LbxArchive, RefusesDamagedDirectoriesAsTheTableSays) {
    // Two entries of 30 and 26 bytes: 56 + 40 + 6 = 102 bytes, the directory at 56.
    struct Case {
        const char* what;
        std::size_t at;      // from the end
        std::uint32_t value; // a 16-bit count at 6, else a 32-bit word
        // Room is measured to the end of the archive, trailer included. A directory at 57 leaves
        // 102 - 57 = 45 bytes, still 2 records, hence no message; at 83 it leaves 19, less than
        // one.
        std::uint32_t files_count;
        // Empty when the claimed count fits, which a count of zero does as well.
        const char* open_message;
    } cases[] = {
        {"count far too large", 6, 1000, 2, "Open: directory holds 2 of 1000 entries"},
        {"count zero", 6, 0, 0, ""},
        {"directory beyond the end", 4, 200, 0, "Open: directory holds 0 of 2 entries"},
        {"directory near 4 GiB", 4, 0xFFFFFFF0u, 0, "Open: directory holds 0 of 2 entries"},
        {"directory one byte further", 4, 57, 2, ""},
        {"directory runs into the trailer", 4, 83, 0, "Open: directory holds 0 of 2 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes lbx =
            fixtures::build_lbx({{"ONE", fixtures::filled(30, 1, 7)}, {"TWO", fixtures::filled(26, 2, 7)}});
        ASSERT_EQ(lbx.size(), 102u);
        // The count is only 16 bits wide: a 32-bit write there would also overwrite the lower half
        // of the directory offset behind it.
        if (c.at == 6)
            fixtures::set_le16(lbx, lbx.size() - 6, static_cast<std::uint16_t>(c.value));
        else
            fixtures::set_le32(lbx, lbx.size() - c.at, c.value);
        Opened a("BAD.LBX", lbx);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(message_shown(), c.open_message);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
    }
}

TEST(LbxArchive, ReadsAnyFileNamedLbxThroughItsLastSixBytes) {
    // Not an LBX at all: "AAAA" as count and directory offset, which lies far beyond the end.
    Opened a("TEXT.LBX", fixtures::Bytes(100, 'A'));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_lbx);
    EXPECT_EQ(message_shown(), "Open: directory holds 0 of 16705 entries");
    // The offset is kept as read even though nothing lies there; only the count drops to 0.
    EXPECT_EQ(a->VeskfInfo.lib_start, 0x41414141u);
    EXPECT_EQ(a->VeskfInfo.files_count, 0u);
}

} // namespace
