// An entry recorded where the format writes its own bytes (inside the directory, under the trailer) keeps
// its place only while those bytes are the entry's; where B writes other bytes there, the entry is laid out
// anew with its own, and B says so.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"

namespace {

using fixtures::Bytes;
using fixtures::RunResult;

using fixtures::run;

// A PWAD: lumps A and B in the data, D recorded over A's directory record (the directory at 32).
Bytes pwad_with_lump_in_directory() {
    Bytes out = {'P', 'W', 'A', 'D'};
    fixtures::put_le32(out, 3);
    fixtures::put_le32(out, 32);
    fixtures::put_text(out, "0123456789abcdefghij");
    const std::vector<std::pair<const char*, std::uint32_t>> lumps = {{"A", 12}, {"B", 22}, {"D", 32}};
    for (const auto& [name, offset] : lumps) {
        fixtures::put_le32(out, offset);
        fixtures::put_le32(out, name[0] == 'D' ? 16 : 10);
        fixtures::put_field(out, name, 8);
    }
    return out;
}

// A Swine archive whose directory, stated as 256 bytes, holds two entries in 32 of them; what follows
// would be an entry running past the archive's end, so it is none. B, written at 16 for 20 bytes, lies over
// its own record and 8 bytes of what follows, which B's directory fills with zeros instead.
Bytes swine_with_entry_in_slack() {
    Bytes out = {0x53, 0x72, 0x1A, 0x1B, 0x00, 0, 0, 0, 'P', 'A', 'C', 'K'};
    fixtures::put_le32(out, 256);
    const std::uint32_t data_start = 16 + 256;
    for (const auto& [name, offset, size] : std::vector<std::tuple<char, std::uint32_t, std::uint32_t>>{
             {'A', 0, 10}, {'B', 36 - data_start, 20}}) {
        out.push_back(0);
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>(name));
        fixtures::put_le32(out, offset); // from the data's start, 32-bit: B's wraps round to 36
        fixtures::put_le32(out, size);
        out.insert(out.end(), 5, 0);
    }
    out.resize(data_start, 0xEE);
    fixtures::put_text(out, "0123456789");
    return out;
}

// An LBX whose entry T is recorded over the trailer (count and directory offset) at its end.
Bytes lbx_with_entry_under_trailer() {
    Bytes out;
    fixtures::put_text(out, "0123456789");
    for (const auto& [name, offset, size] :
         std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>>{{"A", 0, 10}, {"T", 50, 6}}) {
        fixtures::put_field(out, name, 12);
        fixtures::put_le32(out, offset);
        fixtures::put_le32(out, size);
    }
    out.push_back(2);
    out.push_back(0);
    fixtures::put_le32(out, 10);
    return out;
}

// Replaces `from` with `to` in the manifest, once.
void edit_manifest(const fixtures::TempDir& dir, const std::string& from, const std::string& to) {
    std::string m = fixtures::read_text(dir / "xs/manifest.tsv");
    const std::size_t at = m.find(from);
    ASSERT_NE(at, std::string::npos) << m;
    fixtures::write_text(dir / "xs/manifest.tsv", m.replace(at, from.size(), to));
}

struct Case {
    const char* label;
    const char* file;
    Bytes archive;
    // What the modder does between X and B (the manifest, a file).
    std::function<void(const fixtures::TempDir&)> change;
    const char* says; // in B's standard error; null: B says nothing, ends with 0 and writes the same file
    std::vector<const char*> files; // X's file of each entry, in directory order
};

// X, the change, B: every entry comes back with its own file's bytes; the one the format's bytes would
// cover is laid out anew and named.
TEST(CoveredEntries, BLaysOutAnEntryAnewWhereTheFormatWritesOtherBytesOverIt) {
    const std::vector<Case> cases = {
        {"PwadUnchanged", "t.wad", pwad_with_lump_in_directory(), nullptr, nullptr, {"A", "B", "D"}},
        {"PwadRenamed",
         "t.wad",
         pwad_with_lump_in_directory(),
         [](const fixtures::TempDir& d) { edit_manifest(d, "\tA\tA\t10\t12", "\tZ\tA\t10\t12"); },
         "entry #3 was recorded at offset 32, where the new archive holds its directory",
         {"A", "B", "D"}},
        {"SwineSlack",
         "t.swn",
         swine_with_entry_in_slack(),
         nullptr,
         "entry #2 was recorded at offset 36, where the new archive holds its directory",
         {"A", "B"}},
        {"LbxUnchanged", "t.lbx", lbx_with_entry_under_trailer(), nullptr, nullptr, {"A", "T"}},
        {"LbxChanged",
         "t.lbx",
         lbx_with_entry_under_trailer(),
         [](const fixtures::TempDir& d) { fixtures::write_text(d / "xs/T", "ZZZZZZ"); },
         "entry #2 was recorded at offset 50, where the new archive holds its trailer",
         {"A", "T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / c.file, c.archive));
        ASSERT_EQ(run(dir, {c.file, "X", "xs"}).exit_code, 0);
        if (c.change) c.change(dir);
        const std::string built = std::string("n") + (c.file + 1);
        const RunResult b = run(dir, {built, "B", "xs"});
        EXPECT_EQ(b.exit_code, c.says == nullptr ? 0 : 1) << b.err;
        if (c.says == nullptr)
            EXPECT_EQ(fixtures::read_bytes(dir / built), c.archive);
        else
            EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
        for (std::size_t n = 0; n < c.files.size(); ++n)
            EXPECT_EQ(run(dir, {built, "P", "#" + std::to_string(n + 1)}).out,
                      fixtures::read_text(dir / ("xs/" + std::string(c.files[n]))))
                << c.files[n];
    }
}

} // namespace
