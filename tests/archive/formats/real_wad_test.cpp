// Real archives: the Freedoom WADs listed through the archive object, compared with their directories
// parsed here, and rebuilt as a Quake PAK and a GRP that must list the same stored files.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tests/archive/formats/fixed_format_test.h"
#include "tests/fixtures/files.h"

namespace {

using namespace fixed_test;
using fixtures::get_le32;

// One directory entry, with its offset and size just as stored; the name is cut at its first zero
// byte and has at most eight characters.
struct Lump {
    std::string name;
    std::uint32_t offset;
    std::uint32_t size;
};

// The directory as the WAD itself gives it: count at 4, offset at 8, 16-byte entries.
std::vector<Lump> parse_directory(const fixtures::Bytes& wad) {
    std::vector<Lump> lumps;
    const std::uint32_t count = get_le32(wad, 4);
    const std::uint32_t dir = get_le32(wad, 8);
    // There is no bounds check here, so the bytes passed in must be a complete WAD whose count and
    // directory offset are sound.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = dir + 16u * i;
        const char* name = reinterpret_cast<const char*>(wad.data() + at + 8);
        // A name of eight characters has no zero after it, so the length is limited to 8; a plain
        // string read would run on into the next entry.
        lumps.push_back({std::string(name, ::strnlen(name, 8)), get_le32(wad, at), get_le32(wad, at + 4)});
    }
    return lumps;
}

// Loads the WAD named by the parameter and parses its directory independently of the archive
// object, which gives the tests something to compare against.
class RealWadDirectory : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        path_ = std::string("/usr/share/games/doom/") + GetParam();
        wad_ = fixtures::read_bytes(path_);
        // The skip leaves SetUp at once and keeps the test body from running, so the directory is
        // not parsed from an empty buffer.
        if (wad_.empty()) GTEST_SKIP() << path_ << " is not installed";
        lumps_ = parse_directory(wad_);
    }
    std::string path_;
    fixtures::Bytes wad_;
    std::vector<Lump> lumps_;
};

TEST_P(RealWadDirectory, ListsEveryLumpAsItsDirectoryGivesIt) {
    ASSERT_GT(lumps_.size(), 2000u);
    // The data hold the cases worth having: full-width names, backslashes, repeats and empty markers.
    std::size_t full = 0, backslash = 0, empty = 0;
    std::set<std::string> seen;
    bool repeated = false;
    for (const Lump& l : lumps_) {
        full += l.name.size() == 8;
        backslash += l.name.find('\\') != std::string::npos;
        empty += l.size == 0;
        // The insert has to stand on the left of the ||: the other way round, the first repeat
        // would stop further names from being added to the set.
        repeated = !seen.insert(l.name).second || repeated;
    }
    EXPECT_GT(full, 100u);
    EXPECT_GT(empty, 10u);
    EXPECT_TRUE(repeated);
    if (std::string(GetParam()) != "freedoom1.wad") {
        EXPECT_GT(backslash, 0u); // VILE\1 and its kin: the monster's frames
    }

    auto v = std::make_unique<CVeskFiles>();
    con::reset();
    ASSERT_EQ(v->Open(path_.c_str()), 1);
    // The two signatures, IWAD and PWAD, differ in their first byte only, which is enough to tell
    // which type to expect.
    EXPECT_EQ(v->VeskfInfo.type, wad_[0] == 'I' ? CVeskFiles::veskftype_iwad : CVeskFiles::veskftype_pwad);
    // Both loops below index the parsed lumps and the archive's entries together, so a difference
    // in count must end the test here.
    ASSERT_EQ(v->VeskfInfo.files_count, lumps_.size());
    for (std::size_t i = 0; i < lumps_.size(); ++i) {
        const Listed want{lumps_[i].name, lumps_[i].offset, lumps_[i].size, 1};
        ASSERT_EQ(read(*v, static_cast<long>(i)), want) << "lump " << i;
    }
    // The numbered pass ended on the last lump; reading 0 again sets the position from which the
    // -1 requests walk the whole directory.
    ASSERT_EQ(read(*v, 0).name, lumps_[0].name);
    for (std::size_t i = 1; i < lumps_.size(); ++i)
        ASSERT_EQ(read(*v, -1).name, lumps_[i].name) << "lump " << i;
    EXPECT_EQ(con::row_text(25), "");
}

// Each rebuilt entry must designate the very bytes of its lump.
void expect_same_bytes(const fixtures::Bytes& built, const Listed& got, const fixtures::Bytes& wad,
                       const Lump& lump, std::size_t i) {
    // The sum is taken in 64 bits so that a large offset and size cannot wrap and pass the check.
    // A failure leaves only this helper, before memcmp could read past the end; the calling loop
    // goes on.
    ASSERT_LE(std::uint64_t{got.offset} + got.size, built.size()) << "entry " << i;
    ASSERT_EQ(std::memcmp(built.data() + got.offset, wad.data() + lump.offset, lump.size), 0)
        << "entry " << i;
}

// Copies each lump's bytes in directory order and keeps repeated names and empty lumps, so entry i
// of a rebuilt archive still matches lump i.
std::vector<fixtures::Entry> as_entries(const fixtures::Bytes& wad, const std::vector<Lump>& lumps) {
    std::vector<fixtures::Entry> entries;
    entries.reserve(lumps.size());
    for (const Lump& l : lumps)
        entries.push_back({l.name, fixtures::Bytes(wad.begin() + l.offset, wad.begin() + l.offset + l.size)});
    return entries;
}

TEST_P(RealWadDirectory, ListsTheSameLumpsRebuiltAsAQuakePak) {
    const fixtures::Bytes pak = fixtures::build_quake_pak(as_entries(wad_, lumps_));
    fixed_test::Opened a("REBUILT.PAK", pak);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_pak);
    ASSERT_EQ(a->VeskfInfo.files_count, lumps_.size());
    // The data start right after the 12-byte header and are packed without gaps, so the expected
    // offset is a running sum of the sizes.
    std::uint32_t at = 12;
    for (std::size_t i = 0; i < lumps_.size(); ++i) {
        // Only the first entry is asked for by number. Each later one is read once, by continuing,
        // and kept, because a second read would move on to the next entry.
        const Listed got = i == 0 ? read(*a, 0) : read(*a, -1);
        ASSERT_EQ(got, (Listed{lumps_[i].name, at, lumps_[i].size, 1})) << "entry " << i;
        expect_same_bytes(pak, got, wad_, lumps_[i], i);
        at += lumps_[i].size;
    }
}

TEST_P(RealWadDirectory, ListsTheSameLumpsRebuiltAsAGrpUnderNumberedNames) {
    const fixtures::Bytes grp = fixtures::build_grp(as_entries(wad_, lumps_));
    fixed_test::Opened a("Rebuilt.GRP", grp);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a->VeskfInfo.type, CVeskFiles::veskftype_grp);
    ASSERT_EQ(a->VeskfInfo.files_count, lumps_.size());
    // Unlike the PAK, the GRP has its directory in front: a 16-byte header and 16 bytes per entry.
    // 2000 lumps, for example, would put the data at 16 + 32000 = 32016.
    const auto data_area = static_cast<std::uint32_t>(16 + 16 * lumps_.size());
    std::uint32_t at = data_area;
    for (std::size_t i = 0; i < lumps_.size(); ++i) {
        // The lump names do not appear in the listing. It gives the archive's name in lower case
        // without its extension, then a number counted from 1, so entry 0 is "rebuilt\file1".
        const Listed want{"rebuilt\\file" + std::to_string(i + 1), at, lumps_[i].size, 1};
        const Listed got = read(*a, static_cast<long>(i));
        ASSERT_EQ(got, want) << "entry " << i;
        expect_same_bytes(grp, got, wad_, lumps_[i], i);
        at += lumps_[i].size;
    }
    // Entries far into the directory, asked for out of order, are derived afresh and agree.
    for (std::size_t i : {lumps_.size() - 1, std::size_t{0}, lumps_.size() / 2}) {
        const Listed got = read(*a, static_cast<long>(i));
        EXPECT_EQ(got.name, "rebuilt\\file" + std::to_string(i + 1));
        // No offset is computed for these three; comparing the bytes shows that the offset found
        // out of order leads to the right data.
        expect_same_bytes(grp, got, wad_, lumps_[i], i);
    }
}

INSTANTIATE_TEST_SUITE_P(Freedoom, RealWadDirectory,
                         ::testing::Values("freedoom2.wad", "freedoom1.wad", "freedm.wad"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in such a
                             // name, so the part from the dot on is dropped: "freedoom2.wad"
                             // becomes "freedoom2".
                             return name.substr(0, name.find('.'));
                         });

} // namespace
