// The PAK with 72-byte entries: its entries with their unpacked sizes, and how its reading is told from
// the Quake PAK's under the same signature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/formats/table.h"
#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;

fixtures::Bytes filled(std::size_t n, std::uint8_t seed) { return fixtures::filled(n, seed, 7); }
using T = CVeskFiles;

std::vector<fixtures::Entry> three() {
    fixtures::Bytes zeros(300, 0);
    zeros[0] = 'B';
    return {{"textures/e1m1/wall.wal", filled(40, 1)}, {"maps/e1m1.bsp", zeros}, {"empty.txt", {}}};
}

// `n` entries with names of `name_len` characters.
std::vector<fixtures::Entry> entries(std::size_t n, std::size_t name_len) {
    std::vector<fixtures::Entry> out;
    for (std::size_t k = 0; k < n; ++k)
        out.push_back({std::string(name_len, static_cast<char>('a' + k)),
                       filled(10 + k, static_cast<std::uint8_t>(k))});
    return out;
}

TEST(DkPak, ListsNamesOffsetsAndUnpackedSizes) {
    const fixtures::Bytes pak = fixtures::build_dk_pak(three());
    Opened a("PAK0.PAK", pak);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, T::veskftype_dk);
    EXPECT_STREQ(a->FileTypeName[T::veskftype_dk].data(), "PAK (Daikatana)");
    EXPECT_EQ(a->VeskfInfo.files_count, 3u);
    EXPECT_EQ(a->VeskfInfo.rec_len, 72u);
    EXPECT_EQ(a->VeskfInfo.name_len, 56u);
    const std::uint32_t dir = fixtures::get_le32(pak, 4);
    const std::uint32_t second = fixtures::get_le32(pak, dir + 72 + 56);
    const Listed want[] = {{"textures/e1m1/wall.wal", 12, 40, 1},
                           {"maps/e1m1.bsp", second, 300, 1},
                           {"empty.txt", fixtures::get_le32(pak, dir + 144 + 56), 0, 1}};
    for (int i : {2, 0, 1}) {
        EXPECT_EQ(read(*a, i), want[i]) << i;
        EXPECT_EQ(a->FileRec.packing.method, T::s_Packing::DkRuns);
        EXPECT_EQ(a->FileRec.packing.stored,
                  fixtures::get_le32(pak, dir + 72 * static_cast<std::uint32_t>(i) + 64));
    }
    EXPECT_EQ(read(*a, -1), want[2]);
    EXPECT_EQ(message_shown(), "");

    // Entries stored as they are carry no packing.
    Opened plain("PLAIN.PAK", fixtures::build_dk_pak(three(), false));
    ASSERT_EQ(plain->VeskfInfo.type, T::veskftype_dk);
    EXPECT_EQ(read(*plain, 1), (Listed{"maps/e1m1.bsp", 52, 300, 1}));
    EXPECT_EQ(plain->FileRec.packing, T::s_Packing{});
}

TEST(DkPak, IsToldFromTheQuakePakByWhichReadingIsSound) {
    // The Quake reading of 8 entries with short names lands on the names' bytes as small numbers that fit:
    // both readings are sound, and the Quake PAK's is kept.
    struct Case {
        const char* what;
        fixtures::Bytes bytes;
        const char* file;
        int expected;
    } cases[] = {
        {"a Quake PAK", fixtures::build_quake_pak(entries(3, 20)), "Q.PAK", T::veskftype_pak},
        {"72-byte entries, a length that 64 does not divide", fixtures::build_dk_pak(entries(3, 20)), "D.PAK",
         T::veskftype_dk},
        {"the same, stored as they are", fixtures::build_dk_pak(entries(3, 20), false), "S.PAK",
         T::veskftype_dk},
        {"576 bytes of 72-byte entries that the Quake reading puts past the end",
         fixtures::build_dk_pak(entries(8, 20)), "E.PAK", T::veskftype_dk},
        {"576 bytes that read soundly both ways: the tie", fixtures::build_dk_pak(entries(8, 1)), "TIE.PAK",
         T::veskftype_pak},
        {"a Quake PAK of nine entries, 576 bytes", fixtures::build_quake_pak(entries(9, 20)), "Q9.PAK",
         T::veskftype_pak},
        {"an empty directory", fixtures::build_dk_pak({}), "NONE.PAK", T::veskftype_pak},
        {"another extension", fixtures::build_dk_pak(entries(3, 20)), "d.dat", T::veskftype_dk},
        {"an extension that a design format takes", fixtures::build_dk_pak(entries(3, 20)), "d.lbx",
         T::veskftype_lbx},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes.size() < 56) c.bytes.resize(56, 0);
        Opened a(c.file, c.bytes);
        EXPECT_EQ(a->VeskfInfo.type, c.expected);
    }
}

TEST(DkPak, StaysWithTheQuakeReadingWhereNeitherIsSound) {
    // Each breaks the 72-byte reading of a 216-byte directory, which 64 does not divide either.
    const std::uint32_t dir_at = 4, length_at = 8;
    struct Case {
        const char* what;
        std::function<void(fixtures::Bytes&)> damage;
    } cases[] = {
        {"an entry's data past the end",
         [](fixtures::Bytes& b) { fixtures::set_le32(b, fixtures::get_le32(b, 4) + 56, 0xFFFFFF00u); }},
        {"packed data past the end",
         [](fixtures::Bytes& b) { fixtures::set_le32(b, fixtures::get_le32(b, 4) + 64, 0x7FFFFFFFu); }},
        {"a length that 72 does not divide",
         [](fixtures::Bytes& b) { fixtures::set_le32(b, length_at, 215); }},
        {"the directory past the end",
         [](fixtures::Bytes& b) {
             fixtures::set_le32(b, dir_at, static_cast<std::uint32_t>(b.size()) - 100);
         }},
        {"the directory cut short", [](fixtures::Bytes& b) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes pak = fixtures::build_dk_pak(entries(3, 20));
        c.damage(pak);
        Opened a("BAD.PAK", pak);
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_pak);
    }
}

TEST(DkPak, ItsSampleIsClaimedByNoOtherRow) {
    const fixtures::Bytes pak = fixtures::build_dk_pak(three());
    for (const char* file : {"PAK1.PAK", "pak1", "PAK1.WAD"}) {
        SCOPED_TRACE(file);
        Opened a(file, pak);
        formats::Head head{};
        std::copy_n(pak.begin(), head.size(), head.begin());
        for (int row = 0; row < T::veskftypes_count; ++row) {
            if (row == T::veskftype_dk) continue;
            // The Quake PAK's row takes the signature; it is this row that overrides it.
            const bool taken =
                formats::kFormats[static_cast<std::size_t>(row)]->detect(*a, head, T::veskftype_unknown);
            EXPECT_EQ(taken, row == T::veskftype_pak)
                << a->FileTypeName[static_cast<std::size_t>(row)].data();
        }
        EXPECT_TRUE(formats::kFormats[T::veskftype_dk]->detect(*a, head, T::veskftype_pak));
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_dk);
    }
}

TEST(DkPak, RefusesDamagedDirectoriesAsEveryFixedFormatDoes) {
    // 12 + data, then 3 entries of 72 bytes. The directory must stay sound for the 72-byte reading to be
    // taken, so the cuts come after detection: a count beyond the archive is cut on opening.
    const fixtures::Bytes pak = fixtures::build_dk_pak(three());
    for (std::size_t cut : {std::size_t{1}, std::size_t{72}, std::size_t{150}}) {
        SCOPED_TRACE(cut);
        fixtures::Bytes b = pak;
        b.resize(b.size() - cut);
        Opened a("CUT.PAK", b);
        // Cut, the 72-byte reading is no longer sound: read as the Quake PAK, as before.
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_pak);
    }
    // A full-width name, and an entry whose packed data end exactly at the directory.
    const std::string name56(56, 'N');
    Opened full("FULL.PAK", fixtures::build_dk_pak({{name56, filled(60, 4)}, {"x", filled(9, 5)}}));
    ASSERT_EQ(full->VeskfInfo.type, T::veskftype_dk);
    EXPECT_EQ(read(*full, 0).name, name56);
    EXPECT_EQ(read(*full, 1).size, 9u);
}

} // namespace
