// X and B write what the archive and the manifest hold, and nothing else: entries that share or overlap
// keep their own bytes, X's manifest is whole or absent, a subset keeps no layout and L's numbers, B never
// writes over what it reads, and what B cannot keep it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"
#include "tests/fixtures/variable_formats.h"
#include "writer/manifest_text.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

using fixtures::run;

using fixtures::exists;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A PWAD whose directory says what it likes: the data from 12, then one 16-byte record per lump.
struct Lump {
    const char* name;
    std::uint32_t offset, size;
};
Bytes pwad(const std::string& data, const std::vector<Lump>& lumps) {
    Bytes out = text("PWAD");
    fixtures::put_le32(out, static_cast<std::uint32_t>(lumps.size()));
    fixtures::put_le32(out, static_cast<std::uint32_t>(12 + data.size()));
    fixtures::put_text(out, data);
    for (const Lump& l : lumps) {
        fixtures::put_le32(out, l.offset);
        fixtures::put_le32(out, l.size);
        fixtures::put_field(out, l.name, 8);
    }
    return out;
}

const std::string kData = "0123456789ABCDEFGHIJ";
// A and B share bytes 12 to 21; C overlaps them from 17.
const std::vector<Lump> kTangled = {{"A", 12, 10}, {"B", 12, 10}, {"C", 17, 10}};

struct Change {
    const char* label;
    const char* file;
    std::string bytes;
};

class TangledEntries : public testing::TestWithParam<Change> {};

// Item 1: after X, one file changed (same size, smaller, larger), B: every entry holds its own file's bytes.
TEST_P(TangledEntries, EveryEntryComesBackWithItsOwnFilesBytes) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "t.wad", pwad(kData, kTangled)));
    ASSERT_EQ(run(dir, {"t.wad", "X", "xs"}).exit_code, 0);
    fixtures::write_text(dir / ("xs/" + std::string(GetParam().file)), GetParam().bytes);
    const RunResult b = run(dir, {"n.wad", "B", "xs"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(run(dir, {"n.wad", "P", name}).out, fixtures::read_text(dir / ("xs/" + std::string(name))))
            << name;
}

INSTANTIATE_TEST_SUITE_P(Changes, TangledEntries,
                         testing::Values(Change{"SharerSameSize", "B", "ZZZZZZZZZZ"},
                                         Change{"OwnerSameSize", "A", "01234YYYYY"},
                                         Change{"OverlapperSameSize", "C", "QQQQQQQQQQ"},
                                         Change{"OwnerSmaller", "A", "0123"},
                                         Change{"OwnerLarger", "A", "0123456789+++++"},
                                         Change{"OverlapperLarger", "C", "56789ABCDE++"}),
                         [](const testing::TestParamInfo<Change>& i) { return std::string(i.param.label); });

TEST(DataFaults, AHandWrittenManifestWhoseSharedBytesDisagreeIsRefusedNamingBothLines) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
    fixtures::write_text(dir / "d/A", "0123456789");
    fixtures::write_text(dir / "d/B", "XXXXX56789");
    fixtures::write_text(dir / "d/manifest.tsv",
                         "format\tpwad\nentry\t1\tA\tA\t10\t12\nentry\t2\tB\tB\t10\t17\n");
    const RunResult b = run(dir, {"n.wad", "B", "d"});
    EXPECT_EQ(b.exit_code, 1);
    EXPECT_NE(b.err.find("d/manifest.tsv:3: entry #2 and entry #1 (line 2) both hold the bytes at 17 to 21"),
              std::string::npos)
        << b.err;
    EXPECT_FALSE(exists(dir / "n.wad"));
}

// Where offsets follow from the sizes (GRP) an overlap written by hand cannot be kept: each entry gets
// room of its own, and B says so.
TEST(DataFaults, AnOverlapWhereTheFormatStoresNoOffsetsIsLaidOutAnewAndSaid) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(
        dir / "t.grp",
        fixtures::build_grp({{"A.DAT", Bytes(40, 1)}, {"B.DAT", Bytes(40, 2)}, {"C.DAT", Bytes(40, 3)}})));
    ASSERT_EQ(run(dir, {"t.grp", "X", "xs"}).exit_code, 0);
    std::string m = fixtures::read_text(dir / "xs/manifest.tsv");
    const std::size_t b = m.find("\tB.DAT\tB.DAT\t40\t");
    ASSERT_NE(b, std::string::npos) << m;
    const std::size_t off = b + std::string("\tB.DAT\tB.DAT\t40\t").size();
    m.replace(off, m.find('\n', off) - off, std::to_string(16 + 3 * 16 + 20)); // inside A's bytes
    fixtures::write_text(dir / "xs/manifest.tsv", m);
    fixtures::write_text(dir / "xs/B.DAT", std::string(20, '\1') + std::string(20, '\2'));
    const RunResult built = run(dir, {"n.grp", "B", "xs"});
    EXPECT_EQ(built.exit_code, 1);
    EXPECT_NE(built.err.find("away from where the entry before it ends"), std::string::npos) << built.err;
    for (const char* name : {"A.DAT", "B.DAT", "C.DAT"})
        EXPECT_EQ(run(dir, {"n.grp", "P", name}).out, fixtures::read_text(dir / ("xs/" + std::string(name))))
            << name;
}

// Item 2: an entry replaced by its own bytes moves nothing, where it shares or overlaps another too.
TEST(DataFaults, ReplacingATangledEntryByItsOwnBytesGivesTheSameFile) {
    for (const char* name : {"A", "B", "C"}) {
        SCOPED_TRACE(name);
        fixtures::TempDir dir;
        const Bytes archive = pwad(kData, kTangled);
        ASSERT_TRUE(fixtures::write_file(dir / "t.wad", archive));
        fixtures::write_text(dir / "own", run(dir, {"t.wad", "P", name}).out);
        ASSERT_EQ(run(dir, {"t.wad", "R", name, "own"}).exit_code, 0);
        EXPECT_EQ(fixtures::read_bytes(dir / "t.wad"), archive);
    }
}

// Item 3: two Dune 2 names of 257 bytes that share their first 256 stay two names, whole.
TEST(DataFaults, XRecordsADune2NameLongerThan255BytesWholeAndBRefusesItInsteadOfCuttingIt) {
    fixtures::TempDir dir;
    const std::string a = std::string(256, 'N') + "A";
    const std::string b = std::string(256, 'N') + "B";
    ASSERT_TRUE(
        fixtures::write_file(dir / "d.pak", fixtures::build_dune2({{a, Bytes(9, 1)}, {b, Bytes(7, 2)}})));
    ASSERT_EQ(run(dir, {"d.pak", "X", "xs"}).exit_code, 0);
    const std::string manifest = fixtures::read_text(dir / "xs/manifest.tsv");
    EXPECT_NE(manifest.find("\t" + a + "\t"), std::string::npos);
    EXPECT_NE(manifest.find("\t" + b + "\t"), std::string::npos);
    const RunResult built = run(dir, {"n.pak", "B", "xs"});
    EXPECT_EQ(built.exit_code, 1);
    EXPECT_NE(built.err.find("the name is 257 bytes long"), std::string::npos) << built.err;
}

// Item 4: B onto what it reads, whatever path names it, is refused and leaves it as it was.
TEST(DataFaults, BOntoItsOwnInputIsRefusedNamingIt) {
    struct Case {
        const char* target;  // the archive B is told to write
        const char* link_to; // made a hard link to this first, or null
        const char* says;
    };
    for (const Case& c : {Case{"xs/manifest.tsv", nullptr, "xs/manifest.tsv: is the manifest B builds from"},
                          Case{"xs/A", nullptr, "is xs/A, which B would write over"},
                          Case{"xs/../xs/B", nullptr, "is xs/../xs/B, which B would write over"},
                          Case{"other.wad", "xs/A", "is other.wad, which B would write over"},
                          Case{"list.wad", "xs/manifest.tsv", "list.wad: is the manifest B builds from"}}) {
        SCOPED_TRACE(c.target);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "t.wad", pwad(kData, {{"A", 12, 10}, {"B", 22, 10}})));
        ASSERT_EQ(run(dir, {"t.wad", "X", "xs"}).exit_code, 0);
        if (c.link_to != nullptr) {
            ASSERT_EQ(::link((dir / c.link_to).c_str(), (dir / c.target).c_str()), 0);
        }
        const std::string before = fixtures::read_text(dir / c.target);
        const RunResult b = run(dir, {c.target, "B", "xs"});
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
        EXPECT_EQ(fixtures::read_text(dir / c.target), before);
    }
}

// Item 5: a failed X leaves no manifest, neither a new one nor an earlier run's.
TEST(DataFaults, AFailedXLeavesNoManifest) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "t.wad", pwad(kData, {{"A", 12, 10}, {"B", 22, 10}})));
    const RunResult none = run(dir, {"t.wad", "X", "a", "NOSUCH"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_FALSE(exists(dir / "a/manifest.tsv"));

    // An earlier X's directory, where this run cannot write entry B (a directory stands at its path).
    ASSERT_EQ(run(dir, {"t.wad", "X", "b"}).exit_code, 0);
    ASSERT_EQ(::unlink((dir / "b/B").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "b/B").c_str(), 0755), 0);
    EXPECT_EQ(run(dir, {"t.wad", "X", "b"}).exit_code, 1);
    EXPECT_FALSE(exists(dir / "b/manifest.tsv"));
}

// Item 6: X of some entries records no layout, and numbers them as L does.
TEST(DataFaults, XOfASubsetKeepsNoLayoutAndLsNumbers) {
    fixtures::TempDir dir;
    const std::vector<fixtures::Entry> lumps = {
        {"MAP01", {}}, {"THINGS", Bytes(40, 1)}, {"SIDEDEFS", Bytes(60, 2)},
        {"MAP02", {}}, {"THINGS", Bytes(20, 3)}, {"DEMO1", Bytes(5000, 4)}};
    ASSERT_TRUE(fixtures::write_file(dir / "b.wad", fixtures::build_pwad(lumps)));
    ASSERT_EQ(run(dir, {"b.wad", "X", "xm", "THINGS", "DEMO*"}).exit_code, 0);
    const std::string manifest = fixtures::read_text(dir / "xm/manifest.tsv");
    for (const char* kept : {"archive\tsize", "archive\tdirectory", "\ngap\t"})
        EXPECT_EQ(manifest.find(kept), std::string::npos) << kept << "\n" << manifest;
    EXPECT_NE(manifest.find("entry\t5\tTHINGS\tTHINGS~5\t20\t-\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("entry\t6\tDEMO1\tDEMO1\t5000\t-\n"), std::string::npos) << manifest;
    ASSERT_EQ(run(dir, {"s.wad", "B", "xm"}).exit_code, 0);
    // Laid out canonically: the header, 5060 bytes of data, three 16-byte records.
    EXPECT_EQ(fixtures::read_bytes(dir / "s.wad").size(), 12u + 5060u + 48u);
    EXPECT_EQ(run(dir, {"s.wad", "P", "DEMO1"}).out, std::string(5000, '\4'));
}

// Item 7: what B cannot keep as recorded it names on standard error, and ends with 1.
TEST(DataFaults, BSaysWhatItCouldNotKeepAsTheManifestRecordedIt) {
    struct Case {
        const char* label;
        Bytes archive;
        const char* says;
    };
    Bytes cut = fixtures::build_pwad({{"A", Bytes(30, 1)}, {"B", Bytes(30, 2)}});
    fixtures::set_le32(cut, 8, 12 + 60 + 8); // the directory runs past the end: one record of two fits
    Bytes short_entry = fixtures::build_pwad({{"A", Bytes(30, 1)}, {"B", Bytes(30, 2)}});
    fixtures::set_le32(short_entry, 12 + 60 + 16 + 4, 500); // B's size: past the archive's end
    for (const Case& c : {Case{"count", cut, "the directory counted 2 entries and the manifest lists 1"},
                          Case{"cut", short_entry, "entry #2 was cut short in the archive it came from"},
                          Case{"header", pwad(kData + kData + kData, {{"A", 4, 8}}),
                               "entry #1 was recorded at offset 4, inside"}}) {
        SCOPED_TRACE(c.label);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "t.wad", c.archive));
        EXPECT_EQ(run(dir, {"t.wad", "X", "xs"}).exit_code, c.label == std::string("header") ? 0 : 1);
        const RunResult b = run(dir, {"n.wad", "B", "xs"});
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
        EXPECT_TRUE(exists(dir / "n.wad"));
    }
}

// A length written into the manifest by hand that is shorter than what every entry, kept in its place and
// size, takes: B writes the length they need and says so; a longer one is kept, as X recorded trailing room.
TEST(DataFaults, BSaysWhenTheRecordedLengthIsShorterThanWhatTheArchiveHolds) {
    fixtures::TempDir dir;
    const Bytes wad = fixtures::build_pwad({{"A", Bytes(30, 1)}, {"B", Bytes(30, 2)}});
    ASSERT_TRUE(fixtures::write_file(dir / "t.wad", wad));
    ASSERT_EQ(run(dir, {"t.wad", "X", "xs"}).exit_code, 0);
    const std::string manifest = fixtures::read_text(dir / "xs/manifest.tsv");
    const std::string size = "archive\tsize\t" + std::to_string(wad.size()) + "\n";
    const std::size_t at = manifest.find(size);
    ASSERT_NE(at, std::string::npos) << manifest;
    const int line = 1 + static_cast<int>(std::count(manifest.begin(), manifest.begin() + at, '\n'));
    for (const std::size_t recorded : {wad.size() - 20, wad.size() + 20}) {
        SCOPED_TRACE(recorded);
        std::string edited = manifest;
        edited.replace(at, size.size(), "archive\tsize\t" + std::to_string(recorded) + "\n");
        fixtures::write_text(dir / "xs/manifest.tsv", edited);
        const RunResult b = run(dir, {"n.wad", "B", "xs"});
        const bool shorter = recorded < wad.size();
        EXPECT_EQ(b.exit_code, shorter ? 1 : 0) << b.err;
        EXPECT_EQ(b.err,
                  shorter ? "tovrak: xs/manifest.tsv:" + std::to_string(line) +
                                ": the archive was recorded as " + std::to_string(recorded) +
                                " bytes long, which its entries and directory outrun: the new archive is " +
                                std::to_string(wad.size()) + " bytes long\n"
                          : "");
        EXPECT_EQ(fixtures::read_bytes(dir / "n.wad").size(), shorter ? wad.size() : recorded);
    }
}

class ManifestOfEveryFormat : public testing::TestWithParam<fixtures::FormatRow> {};

// Item 8: every format's manifest holds the archive's true size and a word that names its format.
TEST_P(ManifestOfEveryFormat, HoldsTheTrueSizeAndAFormatWord) {
    const fixtures::FormatRow& row = GetParam();
    fixtures::TempDir dir;
    // Four entries: a RollCage index of fewer is too short to be recognised.
    const fixtures::Sample s = row.build({{"FIRST.TXT", Bytes(70, 1)},
                                          {"SECOND.TXT", Bytes(30, 2)},
                                          {"THIRD.TXT", Bytes(20, 3)},
                                          {"FOURTH.TXT", Bytes(10, 4)}});
    ASSERT_TRUE(fixtures::write_file(dir / row.file_name, s.bytes));
    if (!s.data.empty()) {
        ASSERT_TRUE(fixtures::write_file(dir / row.data_name, s.data));
    }
    ASSERT_EQ(run(dir, {row.file_name, "X", "xs"}).exit_code, 0);
    const std::string m = fixtures::read_text(dir / "xs/manifest.tsv");
    const std::size_t at = m.find("format\t");
    ASSERT_NE(at, std::string::npos);
    const std::string word = m.substr(at + 7, m.find('\n', at) - at - 7);
    EXPECT_EQ(manifest::format_by_word(word), formats::format_of(row.type)) << word;
    // Where the data stand in a file apart, the size is that file's, where the offsets point.
    const std::size_t size = s.data.empty() ? s.bytes.size() : s.data.size();
    EXPECT_NE(m.find("archive\tsize\t" + std::to_string(size) + "\n"), std::string::npos) << m;
}

INSTANTIATE_TEST_SUITE_P(Formats, ManifestOfEveryFormat, testing::ValuesIn(fixtures::format_rows()),
                         [](const testing::TestParamInfo<fixtures::FormatRow>& i) { return i.param.label; });

} // namespace
