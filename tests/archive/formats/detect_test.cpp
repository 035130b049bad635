// Format detection: signatures, extensions, the Dune 2 look at the directory's end and the RollCage sibling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/archive/archive_test.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using T = CVeskFiles;

constexpr std::string_view kLgp("\0\0SQUARESOFT", 12);
constexpr std::string_view kWtn("MUDGE4.008/19/2000Copyright by Witan Entertainment B.V.\0", 56);
constexpr std::string_view kMh3("MH3 V1.0 \0", 10);
constexpr std::string_view kSwine("Sr\x1a\x1b\0\0\0\0PACK\0", 13);

// A file that starts with the given bytes, zero-filled to the size.
Bytes head(std::string_view start, std::size_t size = 64) {
    Bytes b(start.begin(), start.end());
    b.resize(size, 0);
    return b;
}

Bytes with_byte(Bytes b, std::size_t at, std::uint8_t value) {
    b.at(at) = value;
    return b;
}

// A Dune 2 directory: the first word is the offset of the first stored file, the word before it zero.
Bytes dune2(std::uint32_t first, std::size_t size = 200) {
    Bytes b;
    fixtures::put_le32(b, first);
    b.resize(size, 0);
    for (std::size_t i = 4; i < size; ++i) b[i] = static_cast<std::uint8_t>(i | 1);
    for (std::size_t i = 4; i < size; ++i) {
        if (i + 4 >= first && i < first) b[i] = 0;
    }
    return b;
}

class Detection : public archive_test::InTempDir {
protected:
    // Opens the file as Open does (stream, size, split name) and runs detection on it once more, so the
    // verdict does not depend on whether the format's header step accepts the file.
    int detect(const std::string& name, const Bytes& bytes) {
        EXPECT_TRUE(fixtures::write_file(name, bytes)) << name;
        return detect(name);
    }
    int detect(const std::string& name) {
        v->Open(name.c_str());
        EXPECT_TRUE(v->veskf.is_open()) << name;
        const int type = v->GetFileType();
        EXPECT_EQ(v->VeskfInfo.type, type);
        return type;
    }
};

TEST_F(Detection, RecognisesSignaturesAndExtensionsWithTheirPrecedence) {
    struct Case {
        const char* name;
        Bytes bytes;
        int expected;
    } cases[] = {
        // Each signature alone, on a name without an extension.
        {"lgp", head(kLgp), T::veskftype_lgp},
        {"pak", head("PACK"), T::veskftype_pak},
        {"wad2", head("WAD2"), T::veskftype_wad2},
        {"iwad", head("IWAD"), T::veskftype_iwad},
        {"pwad", head("PWAD"), T::veskftype_pwad},
        {"grp", head("KenSilverman"), T::veskftype_grp},
        {"wtn", head(kWtn), T::veskftype_wtn},
        {"mh3", head(kMh3), T::veskftype_moor3},
        {"swine", head(kSwine), T::veskftype_swine},
        {"zeros", head(""), T::veskftype_unknown},
        // Exactly 56 bytes are enough.
        {"lgp56", head(kLgp, 56), T::veskftype_lgp},
        {"wtn56", head(kWtn, 56), T::veskftype_wtn},
        // Signatures compare case and every byte they name.
        {"pwad-lower", head("pwad"), T::veskftype_unknown},
        {"lgp-no-zeros", head("\1\0SQUARESOFT"), T::veskftype_unknown},
        {"mh3-byte9", with_byte(head(kMh3), 9, 'x'), T::veskftype_unknown},
        {"wtn-byte55", with_byte(head(kWtn), 55, '.'), T::veskftype_unknown},
        {"swine-byte12", with_byte(head(kSwine), 12, '!'), T::veskftype_unknown},
        {"swine-byte4", with_byte(head(kSwine), 4, 1), T::veskftype_unknown},
        // Only the extension names LBX and VOL, and it overrides the earlier signatures ...
        {"a.lbx", head(""), T::veskftype_lbx},
        {"A.LBX", head("PACK"), T::veskftype_lbx},
        {"a.Lbx", head(kLgp), T::veskftype_lbx},
        {"a.lbx.", head("WAD2"), T::veskftype_wad2},
        {"b.lbx", head("KenSilverman"), T::veskftype_lbx},
        {"X.VOL", head("PWAD"), T::veskftype_vol},
        {"y.vol", head("IWAD"), T::veskftype_vol},
        // ... while the later signatures override the extension.
        {"c.lbx", head(kWtn), T::veskftype_wtn},
        {"c.vol", head(kMh3), T::veskftype_moor3},
        {"d.lbx", head(kSwine), T::veskftype_swine},
        // The whole extension is compared.
        {"x.lbxx", head("PWAD"), T::veskftype_pwad},
        {"x.lb", head(""), T::veskftype_unknown},
        {"x.vo", head(""), T::veskftype_unknown},
        {"lbx", head(""), T::veskftype_unknown},
        {"vol.d/x", head(""), T::veskftype_unknown},
        // A Quake PAK with the extension pak is settled by its signature.
        {"MAPS.PAK", head("PACK"), T::veskftype_pak},
        // Dune 2: the word before the first stored file must be zero.
        {"DATA.PAK", dune2(100), T::veskftype_dune2},
        {"lower.pak", dune2(100), T::veskftype_dune2},
        {"d1.pak", with_byte(dune2(100), 96, 1), T::veskftype_unknown},
        {"d2.pak", with_byte(dune2(100), 97, 1), T::veskftype_unknown},
        {"d3.pak", with_byte(dune2(100), 98, 1), T::veskftype_unknown},
        {"d4.pak", with_byte(dune2(100), 99, 1), T::veskftype_unknown},
        {"DATA.DAT", dune2(100), T::veskftype_unknown},
        {"nodot", dune2(100), T::veskftype_unknown},
        // The word at the end of the file: exactly there, past it, or only half of it there.
        {"end.pak", dune2(200), T::veskftype_dune2},
        {"past.pak", dune2(300), T::veskftype_unknown},
        {"half.pak", dune2(202), T::veskftype_unknown},
        // A first word below 4 points before the file: declined.
        {"zero.pak", dune2(0), T::veskftype_unknown},
        {"three.pak", dune2(3), T::veskftype_unknown},
        {"four.pak", dune2(4), T::veskftype_unknown},
    };
    ASSERT_EQ(::mkdir("vol.d", 0755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect(c.name, c.bytes), c.expected);
    }
}

TEST_F(Detection, ReportsAHeadShorterThan56Bytes) {
    for (std::size_t size : {0u, 12u, 55u}) {
        SCOPED_TRACE(size);
        con::reset();
        EXPECT_EQ(detect("short.lbx", head(kLgp, size)), T::veskftype_unknown);
        EXPECT_EQ(con::row_text(24), "Error reading head !");
    }
}

TEST_F(Detection, WithoutAnOpenArchiveRecordsNothing) {
    v->VeskfInfo.type = T::veskftype_grp;
    EXPECT_EQ(v->GetFileType(), T::veskftype_unknown);
    EXPECT_EQ(v->VeskfInfo.type, T::veskftype_grp);
}

TEST_F(Detection, FindsTheRollCageDataFileBesideTheIndex) {
    ASSERT_EQ(::mkdir("tracks", 0755), 0);
    struct Case {
        const char* index;
        std::size_t size;
        std::vector<std::string> siblings; // files made beside the index
        int expected;
        const char* datafile;
    } cases[] = {
        {"CITY.IDX", 4096, {"CITY.img"}, T::veskftype_roll, "CITY.img"},
        {"city.idx", 64, {"city.img"}, T::veskftype_roll, "city.img"},
        // Without regard to case when the typed form is not there; the typed form first when it is.
        {"TOWN.IDX", 4096, {"TOWN.IMG"}, T::veskftype_roll, "TOWN.IMG"},
        {"PORT.IDX", 4096, {"port.img"}, T::veskftype_roll, "port.img"},
        {"BOTH.IDX", 4096, {"BOTH.IMG", "BOTH.img"}, T::veskftype_roll, "BOTH.img"},
        {"tracks/Hill.Idx", 64, {"tracks/HILL.Img"}, T::veskftype_roll, "tracks/HILL.Img"},
        // A size that is not a multiple of 16, or no sibling: the earlier verdict stands.
        {"ODD.IDX", 4100, {"ODD.img"}, T::veskftype_unknown, ""},
        {"LONE.IDX", 4096, {}, T::veskftype_unknown, ""},
        {"OTHER.IDX", 4096, {"OTHER.dat", "OTHER.imgx"}, T::veskftype_unknown, ""},
        {"tracks/FAR.IDX", 4096, {"FAR.img"}, T::veskftype_unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        for (const std::string& s : c.siblings)
            ASSERT_TRUE(fixtures::write_file(s, fixtures::bytes_of("img")));
        EXPECT_EQ(detect(c.index, head("", c.size)), c.expected);
        EXPECT_STREQ(v->VeskfInfo.datafile.data(), c.datafile);
    }
}

TEST_F(Detection, RollCageOverridesASignatureOnlyWhenAllItsConditionsHold) {
    ASSERT_TRUE(fixtures::write_file("WAD.img", {}));
    EXPECT_EQ(detect("WAD.IDX", head("PWAD", 4096)), T::veskftype_roll);
    EXPECT_EQ(detect("WAD.IDX", head("PWAD", 4095)), T::veskftype_pwad);
    EXPECT_EQ(detect("NOIMG.IDX", head("PWAD", 4096)), T::veskftype_pwad);
}

TEST_F(Detection, SiblingThatIsNoFileDoesNotCountAndNothingStalls) {
    ASSERT_EQ(::mkdir("DIR.img", 0755), 0);
    EXPECT_EQ(detect("DIR.IDX", head("", 4096)), T::veskftype_unknown);
    // A FIFO opens at once for reading without a writer; detection must not wait for one.
    ASSERT_EQ(::mkfifo("PIPE.img", 0644), 0);
    EXPECT_EQ(detect("PIPE.IDX", head("", 4096)), T::veskftype_roll);
}

} // namespace

namespace {

// The variants' samples: each row's test alone claims its own, whatever matched before it, and the
// extension the sample usually carries changes nothing.
TEST_F(Detection, EachVariantsSampleIsClaimedByItsOwnRowAlone) {
    const std::vector<fixtures::Entry> e = {{"A.TXT", Bytes(70, 1)}, {"B", Bytes(30, 2)}};
    struct Case {
        const char* ext;
        Bytes bytes;
        int row;
    } cases[] = {
        {"lbx", fixtures::build_lbxmoo(e), T::veskftype_lbxmoo},
        {"lbx", fixtures::build_lbxmoo(e, true), T::veskftype_lbxmoo},
        {"dat", fixtures::build_moor_stars(e, "MH-W V1.0", false), T::veskftype_moorw},
        {"dat", fixtures::build_moor_stars(e, "MH 1 REMAKE", false), T::veskftype_moorw},
        {"dat", fixtures::build_moor_stars(e, "MHP XXL", true), T::veskftype_moorxxl},
        {"dat", fixtures::build_moor_stars(e, "MHINV XXL V1.0", true), T::veskftype_moorxxl},
        {"dat", fixtures::build_moorjnr(e), T::veskftype_moorjnr},
        {"dat", fixtures::build_moorjnr(e, "MHJNR-XS"), T::veskftype_moorjnr},
        {"dat", fixtures::build_moorjnr(e, "Moorhuhn Kart 2"), T::veskftype_moorjnr},
        {"vol", fixtures::build_pvol(e), T::veskftype_pvol},
        {"vol", fixtures::build_pvol(e, " VOL"), T::veskftype_pvol},
        {"vol", fixtures::build_dvol(e), T::veskftype_dvol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(formats::kFormats[static_cast<std::size_t>(c.row)]->name) + " " +
                     std::string(c.bytes.begin(), c.bytes.begin() + 4));
        ASSERT_TRUE(fixtures::write_file("sample", c.bytes));
        v->Open("sample");
        ASSERT_TRUE(v->veskf.is_open());
        formats::Head h;
        std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<long>(h.size()), h.begin());
        for (int row = 0; row < T::veskftypes_count; ++row) {
            if (row == T::veskftype_roll) continue; // needs its sibling and its extension
            for (int so_far : {static_cast<int>(T::veskftype_unknown), row == 0 ? 1 : 0})
                EXPECT_EQ(formats::kFormats[static_cast<std::size_t>(row)]->detect(*v, h, so_far),
                          row == c.row)
                    << formats::kFormats[static_cast<std::size_t>(row)]->name << " after " << so_far;
        }
        EXPECT_EQ(detect("sample." + std::string(c.ext), c.bytes), c.row);
        EXPECT_EQ(detect("SAMPLE", c.bytes), c.row);
    }
}

} // namespace
