// The Moorhuhn DAT variants: the 64-byte layout under other signatures, the 80-byte entries of 64-byte
// names, and the counted 128-byte entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/formats/fixed_format_test.h"

namespace {

using namespace fixed_test;
using T = CVeskFiles;

// The sizes, 30 and 45 bytes, feed the arithmetic of the tests below: the second entry's data
// start 30 after the first's, and the data end 75 after they began.
std::vector<fixtures::Entry> two() {
    return {{"data\\a.pcx", fixtures::filled(30, 1, 7)}, {"data\\b.wav", fixtures::filled(45, 2, 7)}};
}

// The builder's last argument chooses 64- or 80-byte entries, and the type must follow from the
// signature alone, since both layouts hold the same two files.
TEST(MoorhuhnVariants, EachSignatureSetReadsItsOwnLayout) {
    struct Case {
        const char* signature;
        bool wide;
        int type;
        std::uint32_t entry_size;
    } cases[] = {
        {"MH-W V1.0", false, T::veskftype_moorw, 64},
        {"MH 1 REMAKE", false, T::veskftype_moorw, 64},
        {"MHP XXL", true, T::veskftype_moorxxl, 80},
        {"MHINV XXL V1.0", true, T::veskftype_moorxxl, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signature);
        Opened a("GAME.DAT", fixtures::build_moor_stars(two(), c.signature, c.wide));
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.type, c.type);
        EXPECT_EQ(a->VeskfInfo.rec_len, c.entry_size);
        EXPECT_EQ(a->VeskfInfo.lib_start, c.entry_size);
        EXPECT_EQ(a->VeskfInfo.files_count, 3u);
        // The header is as long as one entry, so the header, two files and the closing "****"
        // entry fill four entry lengths before the data: 4 * 64 = 256 or 4 * 80 = 320.
        const std::uint32_t data = 4 * c.entry_size;
        const Listed want[] = {
            {"data\\a.pcx", data, 30, 1}, {"data\\b.wav", data + 30, 45, 1}, {"****", data + 75, 0, 1}};
        // Reading 2 and then 0 moves backwards, so the -1 after it must go on from entry 0 and
        // give entry 1, not what follows the highest entry read.
        for (int i : {2, 0}) EXPECT_EQ(read(*a, i), want[i]) << i;
        EXPECT_EQ(read(*a, -1), want[1]);
        EXPECT_EQ(message_shown(), "");
    }
    // 64 characters fill the name field to its last byte and leave no room for a zero, so the
    // field's width has to end the name.
    const std::string name64(64, 'N');
    Opened a("LONG.DAT", fixtures::build_moor_stars({{name64, fixtures::filled(5, 1, 7)}}, "MHP XXL", true));
    EXPECT_EQ(read(*a, 0).name, name64);
}

// Without "****", the 64-byte layout ends where its header says the data begin, as DAT (Moorhuhn3) does;
// the 80-byte layout, whose header is not known to say so, at the first entry that reaches the data.
TEST(MoorhuhnVariants, WithoutTheStarsEntryTheDirectoryEndsAtTheData) {
    // Without "****" the 64-byte layout has its entries at 64 and 128 and its data at 192. The
    // 80-byte layout has them at 80 and 160 and its data at 240, with each entry's data offset 64
    // bytes into it. A value of 160 in the first entry therefore equals that entry's own end and
    // stops the count at 1, while 240 lets the second entry in.
    struct Case {
        const char* what;
        bool wide;
        // Zero means the archive stays as built; that is free to use as a mark because offset 0
        // holds the signature, which no row patches.
        std::size_t patch_at;
        std::uint32_t value;
        std::uint32_t files_count;
    } cases[] = {
        {"64: as built", false, 0, 0, 2},
        {"64: the header's data start after the first entry", false, 48, 128, 1},
        {"80: as built", true, 0, 0, 2},
        {"80: the header's field plays no part", true, 64, 100, 2},
        {"80: the first entry's data at the second entry's end", true, 80 + 64, 240, 2},
        {"80: the first entry's data at its own end", true, 80 + 64, 160, 1},
        {"80: an entry whose data lie inside the directory is the last", true, 160 + 64, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::Bytes dat =
            fixtures::build_moor_stars(two(), c.wide ? "MHP XXL" : "MH-W V1.0", c.wide, false);
        if (c.patch_at != 0) fixtures::set_le32(dat, c.patch_at, c.value);
        Opened a("NOSTARS.DAT", dat);
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.files_count, c.files_count);
    }
}

// Here the header takes 64 bytes and each entry 128, so two entries put the first data at 64 + 2 *
// 128 = 320 and the second at 340, after 20 bytes.
TEST(MoorhuhnVariants, TheCountedLayoutTakesItsCountFromTheHeader) {
    for (const char* signature : {"MHJNR-XXL", "MHJNR-XS", "Moorhuhn Kart 2"}) {
        SCOPED_TRACE(signature);
        const std::string name104(104, 'J');
        Opened a("DATA.DAT", fixtures::build_moorjnr({{"data\\config.txt", fixtures::filled(20, 1, 7)},
                                                      {name104, fixtures::filled(7, 2, 7)}},
                                                     signature));
        ASSERT_EQ(a.ok, 1);
        EXPECT_EQ(a->VeskfInfo.type, T::veskftype_moorjnr);
        EXPECT_EQ(a->VeskfInfo.files_count, 2u);
        EXPECT_EQ(a->VeskfInfo.rec_len, 128u);
        // The last entry is read first, then the first, so that the -1 shows the position
        // following the latest request.
        EXPECT_EQ(read(*a, 1), (Listed{name104, 340, 7, 1}));
        EXPECT_EQ(read(*a, 0), (Listed{"data\\config.txt", 320, 20, 1}));
        EXPECT_EQ(read(*a, -1), (Listed{name104, 340, 7, 1}));
    }
    // A count the archive cannot hold is cut to the entries that fit.
    fixtures::Bytes dat = fixtures::build_moorjnr({{"A", fixtures::filled(200, 1, 7)}});
    // The count stands at offset 32 of the header. Only one entry was built, so the second one
    // counted below is made of the file's data bytes: (392 - 64) / 128 gives 2.
    fixtures::set_le32(dat, 32, 0xFFFFFFFFu);
    Opened a("HUGE.DAT", dat);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.files_count, 2u); // 392 bytes from 64: two whole entries
    EXPECT_EQ(message_shown(), "Open: directory holds 2 of 4294967295 entries");
}

TEST(MoorhuhnVariants, SignaturesCompareEveryByteAndTheirZero) {
    // Fills the start up with zeros to 300 bytes, so a signature given without its zero still gets
    // one after it. The rows that must fail therefore differ in a byte that is compared: a space
    // or an X where the zero belongs, or a small m for the capital.
    auto head = [](const std::string& start) {
        fixtures::Bytes b(start.begin(), start.end());
        b.resize(300, 0);
        return b;
    };
    struct Case {
        std::string start;
        int type;
    } cases[] = {
        {std::string("MH-W V1.0\0", 10), T::veskftype_moorw},
        {"MH-W V1.0 ", T::veskftype_unknown},
        {std::string("MH 1 REMAKE\0", 12), T::veskftype_moorw},
        {std::string("MHP XXL\0", 8), T::veskftype_moorxxl},
        {"MHP XXLX", T::veskftype_unknown},
        {std::string("MHINV XXL V1.0\0", 15), T::veskftype_moorxxl},
        {std::string("MHJNR-XXL\0", 10), T::veskftype_moorjnr},
        {std::string("MHJNR-XS\0", 9), T::veskftype_moorjnr},
        {std::string("Moorhuhn Kart 2\0", 16), T::veskftype_moorjnr},
        {"moorhuhn Kart 2", T::veskftype_unknown},
        {std::string("MH3 V1.0 \0", 10), T::veskftype_moor3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Opened a("X.DAT", head(c.start));
        EXPECT_EQ(a->VeskfInfo.type, c.type);
    }
}

} // namespace
