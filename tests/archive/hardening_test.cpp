// Failure-path sweeps over every format: damaged archives, hostile counts, offsets and sizes at and past
// the end, names of every length and every byte value, and hostile names taken end to end through the
// binary. Whatever the input, opening, listing and extracting must end cleanly, and nothing may be
// written anywhere but below the destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

#include "archive/veskfs.h"
#include "console/console.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// One small, valid archive of a format; for one that keeps its data apart (RollCage) also its data file.
struct Sample {
    std::string label;
    std::string ext;
    Bytes archive;
    Bytes data;
    std::string data_ext{}; // the data file's extension beside the archive; empty for none
};

// The extension of a fixture's file name, lower-cased; empty for an empty name.
std::string extension_of(const char* file_name) {
    const char* dot = std::strchr(file_name, '.');
    std::string ext = dot != nullptr ? dot + 1 : "";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The row's archive of these entries, with its data file where it keeps one.
Sample sample_of(const FormatRow& row, const std::vector<Entry>& e) {
    const fixtures::Sample built = row.build(e);
    return {row.label, extension_of(row.file_name), built.bytes, built.data, extension_of(row.data_name)};
}

// One sample of every fixture row, of four entries: a RollCage index needs four to reach the 56 bytes that
// detection reads.
std::vector<Sample> samples() {
    const std::vector<Entry> e = {{"DIR\\A.TXT", filled(24, 1, 13)},
                                  {"b/c d.bin", filled(5, 2, 13)},
                                  {"E", filled(10, 3, 13)},
                                  {"F", filled(3, 4, 13)}};
    std::vector<Sample> out;
    for (const FormatRow& row : format_rows()) {
        out.push_back(sample_of(row, e));
    }
    return out;
}

// A private tree: arc/ holds the archive, dest/ receives the extraction; nothing else may appear.
class Sandbox {
public:
    Sandbox() {
        fs::create_directories(arc());
        fs::create_directories(dest());
    }
    fs::path arc() const { return fs::path(dir_.path("arc")); }
    fs::path dest() const { return fs::path(dir_.path("dest")); }
    fs::path root() const { return fs::path(dir_.path("")); }

    std::string put(const Sample& s, const Bytes& archive, const Bytes& data) const {
        clear_arc();
        const std::string name = "Arc." + s.ext;
        write_file((arc() / name).string(), archive);
        if (!s.data_ext.empty()) write_file((arc() / ("Arc." + s.data_ext)).string(), data);
        return (arc() / name).string();
    }
    void clear_arc() const {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(arc(), ec)) fs::remove_all(f.path(), ec);
    }
    void clear_dest() const {
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(dest(), ec)) fs::remove_all(f.path(), ec);
    }
    // Empty when the tree holds only what it should.
    std::string stray(const std::set<std::string>& arc_files) const {
        std::string out;
        std::set<std::string> top;
        for (const auto& f : fs::directory_iterator(root())) top.insert(f.path().filename().string());
        if (top != std::set<std::string>{"arc", "dest"}) out += "beside the destination:";
        for (const std::string& n : top)
            if (n != "arc" && n != "dest") out += " " + n;
        std::set<std::string> in_arc;
        for (const auto& f : fs::directory_iterator(arc())) in_arc.insert(f.path().filename().string());
        if (in_arc != arc_files) out += " archive directory changed";
        return out;
    }

private:
    TempDir dir_;
};

// Opens the archive, lists every entry by number and by continuation, then extracts every entry below
// `dest`. Returns what went wrong, empty when nothing did.
std::string exercise(const std::string& archive, const fs::path& dest, std::uint32_t* count_out = nullptr) {
    con::reset();
    auto v = std::make_unique<CVeskFiles>();
    std::string problems;
    if (v->Open(archive.c_str()) == 0) {
        if (count_out) *count_out = 0;
        return problems;
    }
    const std::uint32_t count = v->VeskfInfo.files_count;
    if (count_out) *count_out = count;
    if (count > v->VeskfInfo.filesize) return "more entries than bytes: " + std::to_string(count);

    std::vector<Listed> by_number(count);
    for (std::uint32_t n = count; n-- > 0;) { // descending, so that every request of a walk starts afresh
        v->ReadRec(static_cast<long>(n));
        if (std::memchr(v->FileRec.name.data(), '\0', v->FileRec.name.size()) == nullptr)
            return "name without terminator at entry " + std::to_string(n);
        by_number[n] = current(*v);
    }
    for (std::uint32_t n = 0; n < count; ++n) {
        v->ReadRec(n == 0 ? 0 : -1);
        const Listed got = current(*v);
        if (!(got == by_number[n])) {
            problems += " entry " + std::to_string(n) + " differs by continuation (" + got.name + " / " +
                        by_number[n].name + ")";
            break;
        }
        if (got.set == 0) break;
    }
    const std::string target = dest.string();
    for (std::uint32_t n = 0; n < count; ++n) {
        v->ReadRec(static_cast<long>(n));
        if (v->FileRec.size > (1u << 20)) v->FileRec.size = 1u << 20;
        v->Extract(target.c_str());
        if (!v->veskf.is_open()) return "the archive was closed by extracting entry " + std::to_string(n);
    }
    return problems;
}

// ---------------------------------------------------------------------------------------------------------

TEST(DamagedArchives, EveryTruncationOfEveryFormatEndsCleanly) {
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.label);
        Sandbox box;
        // The whole sample opens and lists all three entries.
        {
            std::uint32_t count = 0;
            const std::string path = box.put(s, s.archive, s.data);
            EXPECT_EQ(exercise(path, box.dest(), &count), "");
            EXPECT_EQ(count, 4u);
            box.clear_dest();
        }
        std::set<std::string> arc_files = {"Arc." + s.ext};
        if (!s.data_ext.empty()) arc_files.insert("Arc." + s.data_ext);
        std::string failures;
        for (std::size_t cut = 0; cut < s.archive.size(); ++cut) {
            const Bytes part(s.archive.begin(), s.archive.begin() + static_cast<long>(cut));
            const std::string path = box.put(s, part, s.data);
            const std::string p = exercise(path, box.dest());
            const std::string stray = box.stray(arc_files);
            if (!p.empty() || !stray.empty())
                failures += "\n  cut at " + std::to_string(cut) + ":" + p + stray;
            box.clear_dest();
        }
        // The RollCage data file, cut too, with the index whole.
        for (std::size_t cut = 0; cut < s.data.size(); ++cut) {
            const Bytes part(s.data.begin(), s.data.begin() + static_cast<long>(cut));
            const std::string path = box.put(s, s.archive, part);
            const std::string p = exercise(path, box.dest());
            const std::string stray = box.stray(arc_files);
            if (!p.empty() || !stray.empty())
                failures += "\n  data cut at " + std::to_string(cut) + ":" + p + stray;
            box.clear_dest();
        }
        EXPECT_EQ(failures, "");
    }
}

TEST(HostileCounts, ZeroOneAndFourThousandMillionAreBoundedInEveryFormat) {
    std::map<std::string, Sample> by_label;
    for (const Sample& s : samples()) by_label[s.label] = s;
    for (const FormatRow& row : rows_for(Sweep::hostile_counts)) {
        const CountField& f = row.count;
        if ((f.width != 2 && f.width != 4) || f.values.empty()) {
            ADD_FAILURE() << row.label << ": give its count field (offset, width, values) in its row in "
                          << "tests/fixtures/formats.cpp, or a row in left_out() saying why it has none";
            continue;
        }
        const Sample& s = by_label.at(row.label);
        for (std::uint32_t value : f.values) {
            SCOPED_TRACE(std::string(row.label) + " count field " + std::to_string(value));
            Bytes a = s.archive;
            const std::size_t at =
                f.at < 0 ? a.size() - static_cast<std::size_t>(-f.at) : static_cast<std::size_t>(f.at);
            if (f.width == 2)
                set_le16(a, at, static_cast<std::uint16_t>(value));
            else
                set_le32(a, at, value);
            Sandbox box;
            std::uint32_t count = 0;
            EXPECT_EQ(exercise(box.put(s, a, s.data), box.dest(), &count), "");
            EXPECT_LE(count, a.size());
            EXPECT_EQ(box.stray({"Arc." + s.ext}), "");
        }
    }
}

TEST(HostileCounts, ARollCageIndexOfAnySizeListsOnlyWhatItHolds) {
    // The count comes from the index's size; an index of 64 KiB claims 4096 entries, all past the data.
    Sample s{"RollCage", "idx", Bytes(65536, 0xFF), filled(100, 9, 13), "img"};
    Sandbox box;
    std::uint32_t count = 0;
    const std::string path = box.put(s, s.archive, s.data);
    CVeskFiles v;
    ASSERT_EQ(v.Open(path.c_str()), 1);
    EXPECT_EQ(v.VeskfInfo.files_count, 4096u);
    v.ReadRec(4095);
    EXPECT_EQ(v.FileRec.offset, 0xFFFFFFFFu);
    EXPECT_EQ(v.FileRec.size, 0xFFFFFFFFu);
    v.Close();
    // Extraction sizes are capped by the sweep; what matters is that it ends and stays inside.
    s.archive.resize(16 * 40);
    EXPECT_EQ(exercise(box.put(s, s.archive, s.data), box.dest(), &count), "");
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(box.stray({"Arc.idx", "Arc.img"}), "");
}

TEST(OffsetsAndSizes, AtAndPastTheEndGiveFilesOfTheStoredSizeFilledWithZeros) {
    // A PWAD whose entries point at, across and past the end of the archive.
    Bytes a = build_pwad(
        {{"A", filled(40, 5, 13)}, {"B", {}}, {"C", {}}, {"D", {}}, {"E", {}}, {"F", {}}, {"G", {}}});
    const auto size = static_cast<std::uint32_t>(a.size());
    struct Case {
        std::uint32_t offset, size;
    } cases[] = {
        {12, 40},          // A as stored
        {size, 0},         // empty, exactly at the end
        {size - 1, 1},     // the last byte
        {size - 4, 10},    // across the end
        {size, 10},        // at the end
        {size + 100, 5},   // past the end
        {0xFFFFFFF0u, 32}, // so far past that offset + size wraps 32 bits
    };
    const std::uint32_t dir = size - 7 * 16;
    for (std::uint32_t k = 0; k < 7; ++k) {
        set_le32(a, dir + 16 * k, cases[k].offset);
        set_le32(a, dir + 16 * k + 4, cases[k].size);
    }
    Sandbox box;
    const std::string path = box.put({"pwad", "wad", {}, {}}, a, {});
    CVeskFiles v;
    ASSERT_EQ(v.Open(path.c_str()), 1);
    ASSERT_EQ(v.VeskfInfo.files_count, 7u);
    const std::string dest = box.dest().string();
    for (std::uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        v.ReadRec(k);
        EXPECT_EQ(v.FileRec.offset, cases[k].offset);
        EXPECT_EQ(v.FileRec.size, cases[k].size);
        // One that runs past the end keeps its stored length but is not claimed whole.
        const bool damaged = std::uint64_t{cases[k].offset} + cases[k].size > a.size();
        EXPECT_EQ(v.Extract(dest.c_str()), !damaged);
        const std::string got = read_text(box.dest() / v.FileRec.name.data());
        std::string want(cases[k].size, '\0');
        for (std::uint32_t i = 0; i < cases[k].size; ++i) {
            const std::uint64_t at = std::uint64_t{cases[k].offset} + i;
            if (at < a.size()) want[i] = static_cast<char>(a[at]);
        }
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(box.stray({"Arc.wad"}), "");
}

TEST(OffsetsAndSizes, ADirectoryEntryEndingAtTheEndIsReadAndOnePastIsRefused) {
    Bytes a = build_pwad({{"A", filled(8, 1, 13)}, {"B", filled(8, 2, 13)}});
    const auto dir = static_cast<std::uint32_t>(a.size() - 32);
    Sandbox box;
    CVeskFiles v;
    // Directory moved back one byte: entry 1 ends at the last byte.
    Bytes fits = a;
    fits.insert(fits.begin() + dir, 0); // one byte of padding before the directory
    set_le32(fits, 8, dir + 1);
    ASSERT_EQ(v.Open(box.put({"pwad", "wad", {}, {}}, fits, {}).c_str()), 1);
    v.ReadRec(1);
    EXPECT_EQ(v.FileRec.set, 1);
    EXPECT_STREQ(v.FileRec.name.data(), "B");
    // One byte further, entry 1 would end past the archive: only the entry that fits is left.
    set_le32(fits, 8, dir + 2);
    ASSERT_EQ(v.Open(box.put({"pwad", "wad", {}, {}}, fits, {}).c_str()), 1);
    EXPECT_EQ(v.VeskfInfo.files_count, 1u);
    v.ReadRec(0);
    EXPECT_EQ(v.FileRec.set, 1);
}

// Whether the format's directory is read whole before half of it has been asked for, so that a cut after that
// goes unnoticed by the listing: the fixture rows that the sweep below names as such.
bool read_whole_before(const std::string& label) {
    const std::vector<FormatRow> noticed = rows_for(Sweep::cut_noticed);
    return std::none_of(noticed.begin(), noticed.end(), [&](const FormatRow& r) { return label == r.label; });
}

TEST(ShrinkingArchives, AnArchiveCutWhileItIsListedEndsEveryRequestCleanly) {
    // Directories larger than the reader's buffer, so that requests after the cut reach the file.
    std::vector<Entry> e;
    for (int i = 0; i < 5000; ++i) e.push_back({"ENTRY" + std::to_string(i), filled(1 + i % 5, 7, 13)});
    std::vector<Sample> big;
    for (const FormatRow& row : rows_for(Sweep::shrinking)) big.push_back(sample_of(row, e));
    for (const Sample& s : big) {
        for (const std::size_t keep : {s.archive.size() / 3, std::size_t{0}}) {
            SCOPED_TRACE(s.label + " cut to " + std::to_string(keep));
            Sandbox box;
            const std::string path = box.put(s, s.archive, s.data);
            CVeskFiles v;
            ASSERT_EQ(v.Open(path.c_str()), 1);
            const std::uint32_t count = v.VeskfInfo.files_count;
            ASSERT_EQ(count, 5000u);
            for (std::uint32_t n = 0; n < count / 2; ++n) v.ReadRec(n);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0);
            // Every entry by continuation, then by number from the end, then extracted.
            std::uint32_t failed = 0;
            for (std::uint32_t n = count / 2; n < count; ++n) {
                v.ReadRec(-1);
                failed += v.FileRec.set == 0;
            }
            for (std::uint32_t n = count; n-- > 0;) {
                v.ReadRec(n);
                ASSERT_NE(std::memchr(v.FileRec.name.data(), '\0', v.FileRec.name.size()), nullptr);
            }
            if (!read_whole_before(s.label)) {
                EXPECT_GT(failed, 0u) << "the cut went unnoticed";
            }
            const std::string dest = box.dest().string();
            for (std::uint32_t n = 0; n < count; n += 97) {
                v.ReadRec(n);
                if (v.FileRec.set == 0) continue;
                std::string host = v.FileRec.name.data();
                std::replace(host.begin(), host.end(), '\\', '/');
                // Claimed means whole: the stored size, zero bytes where the archive has gone.
                if (v.Extract(dest.c_str())) {
                    EXPECT_EQ(fs::file_size(box.dest() / host), v.FileRec.size);
                }
                ASSERT_TRUE(v.veskf.is_open());
            }
            std::set<std::string> arc_files = {"Arc." + s.ext};
            if (!s.data_ext.empty()) arc_files.insert("Arc." + s.data_ext);
            EXPECT_EQ(box.stray(arc_files), "");
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

// The name of length `len` for the sweeps: letters and digits, never a separator.
std::string name_of_length(std::size_t len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[i % 36]);
    return s;
}

TEST(NameLengths, EveryLengthFromZeroTo300ListsWithinBoundsAndExtractsWholeOrNotAtAll) {
    Sandbox box;
    struct Builder {
        const char* ext;
        std::size_t longest_stored; // Swine keeps a length byte
        std::function<Bytes(const std::string&)> build;
        // clang-format off
    } builders[] = {
        {"pak", 300, [](const std::string& n) { return build_dune2({{n, filled(60, 1, 13)}}); }},
        {"wtn", 300, [](const std::string& n) { return build_wtn({{n, filled(60, 1, 13)}}); }},
        // A second entry takes the padding that the directory's length needs.
        {"swn", 255, [](const std::string& n) { return build_swine({{n, filled(60, 1, 13)}, {"P", filled(5, 2, 13)}}); }},
    };
    // clang-format on
    for (const Builder& b : builders) {
        std::string failures;
        for (std::size_t len = 0; len <= b.longest_stored; ++len) {
            const std::string stored = name_of_length(len);
            const std::string path = box.put({"", b.ext, {}, {}}, b.build(stored), {});
            CVeskFiles v;
            if (v.Open(path.c_str()) != 1) {
                failures += "\n  " + std::to_string(len) + ": not opened";
                continue;
            }
            v.ReadRec(0);
            const std::string listed = v.FileRec.name.data();
            if (listed != stored.substr(0, 255))
                failures += "\n  " + std::to_string(len) + ": listed as " + listed;
            {
                InDirectory here(box.dest());
                con::reset();
                const bool ok = v.Extract();
                std::set<std::string> made;
                for (const auto& f : fs::directory_iterator(box.dest()))
                    made.insert(f.path().filename().string());
                // Written under exactly the listed name, or refused with nothing made.
                const bool as_listed = made == std::set<std::string>{listed};
                if (ok != as_listed || (ok && read_text(box.dest() / listed).size() != 60) ||
                    (!ok && !made.empty()))
                    failures += "\n  " + std::to_string(len) + ": extraction " +
                                (ok ? "claimed" : "refused") + ", made " + std::to_string(made.size()) +
                                " files";
                // A refusal of a long name wraps over several rows.
                std::string rows;
                for (int y = 1; y <= con::kRows; ++y) rows += con::row_text(y);
                if (!ok && rows.find("Error creating") == std::string::npos)
                    failures += "\n  " + std::to_string(len) + ": refused without a message";
            }
            box.clear_dest();
        }
        EXPECT_EQ(failures, "") << b.ext;
        EXPECT_EQ(box.stray({std::string("Arc.") + b.ext}), "");
    }
}

TEST(NameBytes, EveryByteValueIsListedAsStoredAndAZeroEndsTheName) {
    std::vector<Entry> entries;
    for (int b = 1; b < 256; ++b)
        entries.push_back({std::string("N") + static_cast<char>(b) + "X", filled(3, 1, 13)});
    Sandbox box;
    {
        CVeskFiles v;
        ASSERT_EQ(v.Open(box.put({"", "pak", {}, {}}, build_dune2(entries), {}).c_str()), 1);
        ASSERT_EQ(v.VeskfInfo.files_count, 255u);
        for (std::uint32_t n = 0; n < 255; ++n) {
            v.ReadRec(n);
            EXPECT_EQ(v.FileRec.name.data(), entries[n].name) << "byte " << n + 1;
        }
    }
    {
        // A stored length that covers a zero byte: the name ends at the zero.
        CVeskFiles v;
        ASSERT_EQ(
            v.Open(box.put({"", "wtn", {}, {}}, build_wtn({{std::string("AB\0CD", 5), filled(3, 1, 13)}}), {})
                       .c_str()),
            1);
        v.ReadRec(0);
        EXPECT_STREQ(v.FileRec.name.data(), "AB");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Through the binary.

// Runs tovrak in `cwd` with `input` on standard input (then its end) and standard output a pipe.
RunResult run_tovrak(const std::vector<std::string>& args, const fs::path& cwd,
                     const std::string& input = "") {
    return run_program(TOVRAK_BINARY, args, {.cwd = cwd.string(), .input = input});
}

// Describes every byte of a transcript that a terminal could take as a control: C0 controls other than
// the line end, DEL, C1 controls in UTF-8, and anything that is not UTF-8.
std::string controls_in(const std::string& t) {
    std::string found;
    for (std::size_t i = 0; i < t.size();) {
        const auto c = static_cast<unsigned char>(t[i]);
        std::size_t len = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
        bool bad = len == 0 || i + len > t.size() || (c < 0x20 && c != '\n') || c == 0x7F ||
                   (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) < 0xA0);
        for (std::size_t k = 1; !bad && k < len; ++k)
            bad = (static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80;
        if (bad) {
            char hex[32];
            std::snprintf(hex, sizeof hex, " 0x%02X@%zu", c, i);
            found += hex;
            len = 1;
        }
        i += len;
    }
    return found;
}

TEST(NameBytes, NoStoredByteReachesTheTerminalAsAControl) {
    std::vector<Entry> entries;
    for (int b = 1; b < 256; ++b)
        entries.push_back({std::string("N") + static_cast<char>(b) + "X", filled(3, 1, 13)});
    Sandbox box;
    const std::string path = box.put({"", "pak", {}, {}}, build_dune2(entries), {});
    // The browser shows the page it ends on: one run per page, 22 names to a page.
    std::string all_pages;
    for (int page = 0; page * 22 < 255; ++page) {
        std::string keys;
        for (int k = 0; k < page; ++k) keys += "\x1b[6~";
        const RunResult browse = run_tovrak({path}, box.dest(), keys);
        EXPECT_FALSE(browse.timed_out);
        EXPECT_EQ(browse.signal, 0);
        EXPECT_EQ(controls_in(browse.out), "") << "page " << page + 1;
        all_pages += browse.out;
    }
    // Bytes with a glyph are shown as that glyph: 0x01 a smiley, 0x1B an arrow, 0x9B a cent sign.
    EXPECT_NE(all_pages.find("N\xe2\x98\xbaX"), std::string::npos);
    EXPECT_NE(all_pages.find("N\xe2\x86\x90X"), std::string::npos);
    EXPECT_NE(all_pages.find("N\xc2\xa2X"), std::string::npos);

    const RunResult list = run_tovrak({path, "GL", "list.txt"}, box.dest());
    EXPECT_EQ(list.exit_code, 0);
    EXPECT_EQ(controls_in(list.out), "");

    const RunResult all = run_tovrak({path, "E", "*"}, box.dest());
    EXPECT_EQ(all.exit_code, 1);
    EXPECT_EQ(all.signal, 0);
    EXPECT_EQ(controls_in(all.out), "");
    EXPECT_EQ(box.stray({"Arc.pak"}), "");
}

TEST(BrowserKeys, AnyKeysOverAnyDirectoryEndCleanlyAndExtractOnlyBelowTheCurrentDirectory) {
    std::vector<Entry> many;
    for (int i = 0; i < 45; ++i) many.push_back({"F" + std::to_string(i), filled(5, 3, 13)}); // 22 + 22 + 1
    Bytes empty = build_pwad({});
    empty.resize(56, 0); // detection reads 56 bytes
    // clang-format off
    const std::vector<std::pair<std::string, Bytes>> archives = {
        {"wad", empty},
        {"wad", build_pwad({{"ONE", filled(40, 1, 13)}})},
        {"wad", build_pwad(many)},
        {"pak", build_dune2({{"..\\UP", filled(30, 1, 13)}, {"\\ROOT", filled(30, 2, 13)}, {"A\\B\\C", filled(30, 3, 13)},
                             {std::string(255, 'L'), filled(30, 4, 13)}})},
    };
    // clang-format on
    const std::vector<std::string> keys = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[5~", "\x1b[6~",
                                           "\x1b[H", "\x1b[F", "\x1bOA", "\r",     "\n",      "\x1b[99~",
                                           "\x1b[",  "x",      "\x7f",   "/",      "n"};
    std::mt19937 rng(20240601);
    Sandbox box;
    for (std::size_t a = 0; a < archives.size(); ++a) {
        const std::string path = box.put({"", archives[a].first, {}, {}}, archives[a].second, {});
        for (int run = 0; run < 15; ++run) {
            std::string input;
            const int presses = 20 + static_cast<int>(rng() % 150);
            for (int k = 0; k < presses; ++k) {
                const std::size_t pick = rng() % (keys.size() + 1);
                input += pick < keys.size() ? keys[pick] : std::string(1, static_cast<char>(rng() % 256));
            }
            const RunResult r = run_tovrak({path}, box.dest(), input);
            SCOPED_TRACE("archive " + std::to_string(a) + " run " + std::to_string(run));
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(controls_in(r.out), "");
        }
        EXPECT_EQ(box.stray({"Arc." + archives[a].first}), "");
        if (a > 0) {
            EXPECT_FALSE(fs::is_empty(box.dest())) << "Enter extracted nothing";
        }
        box.clear_dest();
    }
}

// Every file below `dir` with its contents, for comparing a tree before and after.
std::map<std::string, std::string> snapshot(const fs::path& dir, const fs::path& skip) {
    std::map<std::string, std::string> m;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = fs::relative(it->path(), dir).string();
        m[rel] = it->is_directory() ? "<dir>" : read_text(it->path());
    }
    return m;
}

TEST(HostileNames, EndToEndNothingLandsOutsideTheDestinationAndEveryRefusalIsShown) {
    const std::string long_name(255, 'L');
    const std::string wide_name(200, '\x82'); // 400 bytes in UTF-8: longer than a host name may be
    // clang-format off
    const std::vector<std::string> refused = {
        "..\\ESC1", "../ESC2", "A\\..\\..\\ESC3", "A/../..\\ESC4", "..", "\\ABS1", "/ABS2", "\\\\UNC\\X",
        "C:DRV1", "C:\\DRV2", "c:/drv3", "EXISTDIR", "PLAINFILE\\X", "TRAIL\\", wide_name,
    };
    // clang-format on
    std::vector<Entry> entries;
    for (const std::string& n : refused) entries.push_back({n, bytes_of("refused " + n)});
    entries.push_back({"SUB\\MIXED/SEP\\FILE.TXT", bytes_of("mixed")});
    entries.push_back({"EXISTFILE", bytes_of("new")});
    entries.push_back({"case.txt", bytes_of("lower")});
    entries.push_back({"CASE.TXT", bytes_of("upper")});
    entries.push_back({long_name, bytes_of("long")});

    for (const bool into_directory : {false, true}) {
        SCOPED_TRACE(into_directory ? "ED" : "E");
        TempDir tmp;
        const fs::path outer = tmp.path("outer");
        const fs::path dest = outer / "dest";
        fs::create_directories(dest / "EXISTDIR");
        write_file((dest / "EXISTDIR" / "inside").string(), bytes_of("keep"));
        write_file((dest / "EXISTFILE").string(), bytes_of("old"));
        write_file((dest / "PLAINFILE").string(), bytes_of("keep"));
        write_file((outer / "sentinel").string(), bytes_of("keep"));
        const std::string archive = tmp.path("hostile.pak");
        ASSERT_TRUE(write_file(archive, build_dune2(entries)));
        const auto before = snapshot(tmp.path(""), dest);

        const RunResult r = into_directory ? run_tovrak({archive, "ED", "dest", "*"}, outer)
                                           : run_tovrak({archive, "E", "*"}, dest);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(snapshot(tmp.path(""), dest), before) << "something changed outside the destination";
        // Long messages wrap over several rows of the transcript: look for them in the rows joined up.
        std::string joined = r.out;
        joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
        const std::string prefix = into_directory ? "dest\\" : "";
        for (const std::string& n : refused) {
            std::string shown = prefix;
            for (char c : n) {
                if (c == '/')
                    shown += '\\';
                else if (c >= 'a' && c <= 'z')
                    shown += static_cast<char>(c - 'a' + 'A'); // E upper-cases
                else if (c == '\x82')
                    shown += "\xC3\xA9"; // shown as its code page 437 glyph
                else
                    shown += c;
            }
            EXPECT_NE(joined.find("Error creating [" + shown + "]."), std::string::npos)
                << "no refusal for " << n;
        }
        EXPECT_EQ(read_text(dest / "SUB" / "MIXED" / "SEP" / "FILE.TXT"), "mixed");
        EXPECT_EQ(read_text(dest / "EXISTFILE"), "new");
        EXPECT_EQ(read_text(dest / "EXISTDIR" / "inside"), "keep");
        EXPECT_EQ(read_text(dest / "PLAINFILE"), "keep");
        // E upper-cases the names, so the two spellings meet in one file and the later one stays.
        EXPECT_EQ(read_text(dest / "CASE.TXT"), "upper");
        EXPECT_FALSE(fs::exists(dest / "case.txt"));
        // 255 characters fit on their own; behind "dest\" they would not, and are refused, not cut.
        if (into_directory) {
            EXPECT_NE(joined.find("Error creating [dest\\" + long_name + "]."), std::string::npos);
            EXPECT_FALSE(fs::exists(dest / long_name));
        } else {
            EXPECT_EQ(read_text(dest / long_name), "long");
        }
        // Nothing but what was there and the names that were allowed.
        std::set<std::string> top;
        for (const auto& f : fs::directory_iterator(dest)) top.insert(f.path().filename().string());
        std::set<std::string> want = {"EXISTDIR", "EXISTFILE", "PLAINFILE", "SUB", "CASE.TXT"};
        if (!into_directory) want.insert(long_name);
        for (const std::string& n : top) EXPECT_TRUE(want.count(n) == 1) << "unexpected " << n;
    }
}

} // namespace
