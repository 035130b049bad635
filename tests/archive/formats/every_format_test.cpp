// What holds alike for every format, run over the fixture rows: requests by number in any order agree with
// continuation, every cut of an archive ends cleanly, a full-width name is whole, a zero count has no
// entries, entries across the edge of the stream's buffer come out whole, a walk the archive no longer holds
// is reported, and no format's detection claims another's archive unless the extension rules say it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::Claim;
using fixtures::Entry;
using fixtures::FormatRow;
using fixtures::Listed;

// A name of `len` letters and digits, never a separator, so that it reads as stored.
std::string name_of_length(std::size_t len, std::size_t salt) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i)
        s.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[(i + salt) % 36]);
    return s;
}

class EveryFormat : public ::testing::TestWithParam<FormatRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        con::reset();
    }

    const FormatRow& row() const { return GetParam(); }

    // An entry's size as the format can hold it: VOL merges an empty entry into its neighbour.
    std::size_t size_for(std::size_t wanted) const { return row().empty_entries ? wanted : wanted + 1; }

    // Writes the archive (and the file beside it) under the row's names and opens it afresh.
    int open(const fixtures::Sample& s) {
        if (*row().data_name != '\0') {
            EXPECT_FALSE(dir.write(row().data_name, s.data).empty());
        }
        path = dir.write(row().file_name, s.bytes);
        EXPECT_FALSE(path.empty());
        v = std::make_unique<CVeskFiles>();
        return v->Open(path.c_str());
    }
    int open(const std::vector<Entry>& entries) { return open(row().build(entries)); }

    // The name an entry is listed under: as stored, cut to the field, or numbered.
    std::string listed_name(const std::vector<Entry>& entries, std::size_t i) const {
        if (row().name_width == 0) return fixtures::numbered_name(row(), i);
        return entries[i].name.substr(0, row().name_width);
    }

    // The entry a request left, its name checked to end inside the buffer first.
    Listed read(long n) {
        v->ReadRec(n);
        EXPECT_NE(std::memchr(v->FileRec.name.data(), '\0', v->FileRec.name.size()), nullptr);
        return fixtures::current(*v);
    }

    // Every entry by number and by continuation: alike up to and with the first that is refused, since a
    // continuation reads on from the last entry that was read whole.
    std::vector<Listed> list_both_ways() {
        std::vector<Listed> by_number;
        for (std::uint32_t n = 0; n < v->VeskfInfo.files_count; ++n) by_number.push_back(read(n));
        for (std::size_t n = 0; n < by_number.size(); ++n) {
            const Listed next = read(n == 0 ? 0 : -1);
            EXPECT_EQ(next, by_number[n]) << "entry " << n;
            if (next.set == 0) break;
        }
        return by_number;
    }

    // Checks that the listing gives every entry whole: its name, its size and, where the format lays the data
    // out one after another, its offset.
    void expect_entries(const std::vector<Listed>& listed, const std::vector<Entry>& entries) const {
        ASSERT_EQ(listed.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(listed[i].set, 1);
            EXPECT_EQ(listed[i].name, listed_name(entries, i));
            EXPECT_EQ(listed[i].size, entries[i].data.size());
            if (row().contiguous && i > 0) {
                EXPECT_EQ(listed[i].offset, listed[i - 1].offset + listed[i - 1].size);
            }
        }
    }

    fixtures::TempDir dir;
    std::string path;
    std::unique_ptr<CVeskFiles> v = std::make_unique<CVeskFiles>();
};

TEST(FormatRows, ListEveryFormatOnceInTheOrderOfItsNumber) {
    const std::vector<FormatRow>& rows = fixtures::format_rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(CVeskFiles::veskftypes_count))
        << "every format has its fixture row in tests/fixtures/formats.cpp, in the order of its number";
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].type, static_cast<int>(i)) << rows[i].label;
}

TEST_P(EveryFormat, NumbersInAnyOrderAgreeWithContinuation) {
    std::vector<Entry> entries;
    const std::size_t width = row().name_width == 0 ? 40 : row().name_width;
    for (std::size_t i = 0; i < 15; ++i)
        entries.push_back(
            {"F" + std::string(std::min(i * 9, width - 1), 'x'), fixtures::filled(size_for(i + 3), 1)});
    ASSERT_EQ(open(entries), 1);
    EXPECT_EQ(v->VeskfInfo.type, row().type);
    ASSERT_EQ(v->VeskfInfo.files_count, 15u);
    const std::vector<Listed> forward = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
    expect_entries(forward, entries);
    EXPECT_EQ(fixtures::read_continuing(*v), forward);
    const std::vector<long> order = {14, 0, 7, 7, 13, 2, 1, 12, 3, 11, 4, 10, 5, 9, 6, 8};
    const std::vector<Listed> mixed = fixtures::read_numbers(*v, order);
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(mixed[i], forward[static_cast<std::size_t>(order[i])]) << "request " << i;
    v->ReadRec(3);
    v->ReadRec(-1);
    EXPECT_EQ(fixtures::current(*v), forward[4]);
    EXPECT_EQ(v->rec_num, 4);
    v->ReadRec(14);
    v->ReadRec(-1); // after the last entry nothing changes
    EXPECT_EQ(fixtures::current(*v), forward[14]);
    EXPECT_EQ(v->rec_num, 14);
}

// Whatever a copy cut short holds, opening it and asking for every entry ends: refused under 56 bytes, never
// more entries than the whole, continuation agreeing with numbers, names ending inside their buffer. A walked
// directory gives only entries it could read whole.
TEST_P(EveryFormat, EveryCutEndsCleanly) {
    const std::vector<Entry> entries = {{"FIRST.BIN", fixtures::filled(size_for(7), 1)},
                                        {"SECOND", fixtures::filled(size_for(0), 2)},
                                        {"THIRD.TXT", fixtures::filled(size_for(9), 3)},
                                        {"4", fixtures::filled(size_for(2), 4)}};
    const fixtures::Sample whole = row().build(entries);
    for (std::size_t cut = 0; cut <= whole.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        fixtures::Sample part = whole;
        part.bytes.resize(cut);
        const int opened = open(part);
        if (cut < 56) {
            EXPECT_EQ(opened, 0);
        }
        if (opened == 0) continue;
        ASSERT_LE(v->VeskfInfo.files_count, entries.size());
        const std::vector<Listed> listed = list_both_ways();
        if (row().record_len == 0) {
            for (const Listed& e : listed) EXPECT_EQ(e.set, 1) << e;
        }
        if (cut == whole.bytes.size()) expect_entries(listed, entries);
    }
}

TEST_P(EveryFormat, AFullWidthNameIsWhole) {
    if (row().name_width == 0) GTEST_SKIP() << "entries are numbered";
    const std::string full = name_of_length(row().name_width, 0);
    ASSERT_EQ(open({{full, fixtures::filled(size_for(30), 5)}, {"B", fixtures::filled(size_for(30), 6)}}), 1);
    EXPECT_EQ(read(0).name, full);
    EXPECT_EQ(read(-1).name, "B");
    EXPECT_EQ(read(1).name, "B");
}

// A request finds nothing to read: the entry buffer keeps what it held and there is nothing to continue from.
TEST_P(EveryFormat, AZeroCountHasNoEntries) {
    if (row().zero_count == nullptr) GTEST_SKIP() << "the format cannot hold a directory of no entries";
    ASSERT_EQ(open(fixtures::Sample{row().zero_count(), {}}), 1);
    EXPECT_EQ(v->VeskfInfo.type, row().type);
    EXPECT_EQ(v->VeskfInfo.files_count, 0u);
    v->FileRec.name = {'X', '\0'};
    EXPECT_EQ(read(0), (Listed{"X", 0, 0, 0}));
    EXPECT_EQ(read(-1), (Listed{"X", 0, 0, 0}));
    EXPECT_EQ(v->rec_num, -1);
}

// Names of every length and entries enough that the directory runs over several of the stream's 64 KiB
// buffers: entries then lie across a buffer's edge at many points, and took another path than the rest.
TEST_P(EveryFormat, EntriesAcrossTheBuffersEdgeComeOutWhole) {
    const std::size_t count =
        row().record_len == 0 ? 1500 : std::max<std::size_t>(1500, 3 * 65536 / row().record_len + 1);
    const std::vector<std::string> names = fixtures::names_across_buffer_edges();
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({names[i % names.size()], fixtures::filled(size_for(i % 5), 0)});
    ASSERT_EQ(open(entries), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, entries.size());
    const std::vector<Listed> listed = fixtures::read_numbers(*v, fixtures::all_numbers(*v));
    expect_entries(listed, entries);
    EXPECT_EQ(fixtures::read_continuing(*v), listed);
}

// The directory is read as far as the stream's buffer went at opening; cut the file short of the last entry
// and asking for it is reported and ends with nothing read, the last entry read whole still the one to go on
// from.
TEST_P(EveryFormat, AnEntryTheArchiveNoLongerHoldsIsReported) {
    std::vector<Entry> entries;
    for (int i = 0; i < 40000; ++i)
        entries.push_back({"E" + std::to_string(i), fixtures::filled(size_for(0), 0)});
    ASSERT_EQ(open(entries), 1);
    ASSERT_EQ(v->VeskfInfo.files_count, 40000u);
    v->ReadRec(0);
    ASSERT_EQ(::truncate(path.c_str(), 100 * 1024), 0);
    con::reset();
    v->ReadRec(39999);
    EXPECT_EQ(fixtures::current(*v), Listed{});
    EXPECT_EQ(fixtures::last_message(), "ReadRec: Error reading");
    EXPECT_EQ(v->rec_num, 0);
}

// Detection's rules, tried in order with a later match winning: what the bytes of a format's archive are
// taken for under a name of another format's kind.
int claimed(const FormatRow& own, const Bytes& bytes, const std::string& name, bool data_file_beside) {
    int type = own.claim == Claim::signature || own.claim == Claim::late_signature
                   ? own.type
                   : CVeskFiles::veskftype_unknown;
    std::string ext = name.substr(name.rfind('.') + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (own.claim != Claim::late_signature) {
        if (ext == "lbx") type = CVeskFiles::veskftype_lbx;
        if (ext == "vol") type = CVeskFiles::veskftype_vol;
    }
    if (ext == "pak" && type == CVeskFiles::veskftype_unknown) {
        const std::uint32_t first = fixtures::get_le32(bytes, 0);
        if (first >= 4 && first <= bytes.size() && fixtures::get_le32(bytes, first - 4) == 0)
            type = CVeskFiles::veskftype_dune2;
    }
    if (ext == "idx" && bytes.size() % 16 == 0 && data_file_beside) type = CVeskFiles::veskftype_roll;
    return type;
}

TEST_P(EveryFormat, NoOtherFormatClaimsItsArchiveBeyondTheExtensionRules) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < 5; ++i)
        entries.push_back({"ENTRY" + std::to_string(i), fixtures::filled(size_for(12), 9)});
    const fixtures::Sample own = row().build(entries);
    for (const FormatRow& other : fixtures::format_rows()) {
        SCOPED_TRACE(std::string("named as ") + other.label + ": " + other.file_name);
        fixtures::TempDir here;
        const bool beside = *other.data_name != '\0';
        if (beside) {
            ASSERT_FALSE(here.write(other.data_name, own.data).empty());
        }
        const std::string file = here.write(other.file_name, own.bytes);
        ASSERT_FALSE(file.empty());
        CVeskFiles w;
        w.Open(file.c_str());
        ASSERT_TRUE(w.veskf.is_open());
        const int want = other.type == row().type ? row().type : claimed(row(), own.bytes, file, beside);
        EXPECT_EQ(w.GetFileType(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(fixtures::format_rows()),
                         [](const ::testing::TestParamInfo<FormatRow>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
