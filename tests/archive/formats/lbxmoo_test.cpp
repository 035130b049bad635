// LBX of offsets: count, signature AD FE 00 00, version, count + 1 offsets; names from the 0x200 table.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;
using T = CVeskFiles;

std::vector<fixtures::Entry> three() {
    return {{"SPELLS", fixtures::filled(30, 1, 7)}, {"EMPTY", {}}, {"ITEMS", fixtures::filled(45, 2, 7)}};
}

TEST(LbxOffsetsArchive, ReadsEachEntryFromItsOffsetToTheNextAndNamesItByNumber) {
    // The offsets table: 8 + 4 * 4 = 24 bytes, the data from there.
    Opened a("SPELLDAT.LBX", fixtures::build_lbxmoo(three(), false, 5));
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, T::veskftype_lbxmoo);
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.lib_start, 8u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 4u);
    EXPECT_EQ(a->VeskfInfo.name_len, 0u);
    const Listed want[] = {
        {"spelldat\\file1", 24, 30, 1}, {"spelldat\\file2", 54, 0, 1}, {"spelldat\\file3", 54, 45, 1}};
    for (int i : {2, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
    EXPECT_EQ(read(*a, -1), want[1]);
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");
}

TEST(LbxOffsetsArchive, TakesNamesFromTheTableAt0x200OnlyWhenEveryRecordThereHoldsOne) {
    const std::uint32_t data = 0x200 + 32 * 3; // where the builder puts the data after the name table
    struct Case {
        const char* what;
        std::function<void(fixtures::Bytes&)> damage;
        std::vector<std::string> names;
    } cases[] = {
        {"as built", [](fixtures::Bytes&) {}, {"SPELLS", "EMPTY", "ITEMS"}},
        {"an empty name keeps its default",
         [](fixtures::Bytes& b) { b[0x200 + 32] = 0; },
         {"SPELLS", "main\\file2", "ITEMS"}},
        {"an unprintable byte",
         [](fixtures::Bytes& b) { b[0x200 + 32 + 1] = 0x07; },
         {"main\\file1", "main\\file2", "main\\file3"}},
        {"a name that fills all nine bytes",
         [](fixtures::Bytes& b) { std::memcpy(&b[0x200 + 64], "ITEMSXXXX", 9); },
         {"SPELLS", "EMPTY", "ITEMSXXXX"}},
        // Records up to the first entry's data only: the entries after them are numbered.
        {"room for two records",
         [data](fixtures::Bytes& b) { fixtures::set_le32(b, 8, data - 1); },
         {"SPELLS", "EMPTY", "main\\file3"}},
        {"no room for one",
         [](fixtures::Bytes& b) { fixtures::set_le32(b, 8, 0x200 + 31); },
         {"main\\file1", "main\\file2", "main\\file3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes lbx = fixtures::build_lbxmoo(three(), true);
        c.damage(lbx);
        Opened a("MAIN.LBX", lbx);
        ASSERT_EQ(a.ok, 1);
        ASSERT_EQ(a->VeskfInfo.type, T::veskftype_lbxmoo);
        for (std::uint32_t n = 0; n < 3; ++n) EXPECT_EQ(read(*a, n).name, c.names[n]) << n;
    }
    Opened a("MAIN.LBX", fixtures::build_lbxmoo(three(), true));
    EXPECT_EQ(read(*a, 2), (Listed{"ITEMS", data + 30, 45, 1}));
}

// The signature wins over the extension only with a sound table; an archive named .lbx that the trailer
// reading takes soundly stays with it.
TEST(LbxOffsetsArchive, IsTakenByItsSignatureWhenTheOffsetsAreSound) {
    const fixtures::Bytes good = fixtures::build_lbxmoo(three());
    auto with = [&good](std::size_t at, std::uint32_t v) {
        fixtures::Bytes b = good;
        fixtures::set_le32(b, at, v);
        return b;
    };
    // Both readings sound: the trailer of a design LBX, and the signature and offsets at its start.
    fixtures::Bytes both =
        fixtures::build_lbx({{"AB", fixtures::filled(40, 3, 7)}, {"CD", fixtures::filled(20, 4, 7)}});
    const fixtures::Bytes head = fixtures::build_lbxmoo({{"X", fixtures::filled(4, 5, 7)}});
    std::copy(head.begin(), head.begin() + 16, both.begin());
    // A trailer reading that gives only empty entries (a real archive of this layout read so gives ten of
    // size 0) is not sound.
    fixtures::Bytes empties = good;
    empties.resize(good.size() + 40, 0);
    fixtures::put_le16(empties, 2);
    fixtures::put_le32(empties, static_cast<std::uint32_t>(good.size()));
    struct Case {
        const char* name;
        fixtures::Bytes bytes;
        int type;
    } cases[] = {
        {"empties.lbx", empties, T::veskftype_lbxmoo},
        {"A.LBX", good, T::veskftype_lbxmoo},
        {"noext", good, T::veskftype_lbxmoo},
        {"b.vol", good, T::veskftype_lbxmoo},
        {"c.pak", good, T::veskftype_lbxmoo},
        {"both.lbx", both, T::veskftype_lbx},
        {"both", both, T::veskftype_lbxmoo},
        // Offsets that decrease, start inside the table, or run past the archive.
        {"down.lbx", with(12, 20), T::veskftype_lbx},
        {"inside.lbx", with(8, 23), T::veskftype_lbx},
        {"past", with(20, static_cast<std::uint32_t>(good.size() + 1)), T::veskftype_unknown},
        {"count",
         [&good] {
             fixtures::Bytes b = good;
             b[0] = 200;
             return b;
         }(),
         T::veskftype_unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened a(c.name, c.bytes);
        EXPECT_EQ(a->VeskfInfo.type, c.type);
    }
    // RollCage beats every signature, this one too.
    Opened r("CITY.IDX", fixtures::Bytes(good.begin(), good.begin() + 64 * (good.size() / 64)),
             {{"CITY.img", {1, 2, 3}}});
    EXPECT_EQ(r->VeskfInfo.type, T::veskftype_roll);
}

} // namespace
