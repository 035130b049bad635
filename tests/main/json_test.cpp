// L --json and C --json read back by a JSON parser (python3's json module, strict UTF-8): every format's
// fixture, names that are not UTF-8, packed and damaged entries, and the picks that L takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/veskfs.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Entry;
using fixtures::RunResult;

// Parses every line as one JSON object and prints each entry as L prints it (a name given in hex as its
// code page 437 characters), then the archive's object as "format WORD NUMBER ENTRIES LISTED DAMAGED".
// Any other shape ends with an error.
constexpr const char* kReader = R"(
import json, sys
lines = sys.stdin.buffer.read().split(b'\n')
assert lines[-1] == b'', 'the last object ends its line'
objects = [json.loads(l.decode('utf-8', 'strict')) for l in lines[:-1]]
*entries, last = objects
for e in entries:
    assert set(e) >= {'entry', 'offset', 'size'} and ('name' in e) != ('name_hex' in e), e
    name = e['name'] if 'name' in e else bytes.fromhex(e['name_hex']).decode('cp437')
    extra = ''.join(' %s=%s' % (k, e[k]) for k in ('packed', 'fault', 'missing') if k in e)
    print('%d\t%d\t%d\t%s%s' % (e['entry'], e['offset'], e['size'], name, extra))
assert 'entry' not in last, last
print('format', last['format'], last['number'], last['entries'], last.get('listed'), last.get('damaged'))
)";

RunResult shell(const fixtures::TempDir& dir, const std::string& script) {
    fixtures::write_text(dir / "reader.py", kReader);
    RunResult r =
        fixtures::run_program("/bin/bash", {"-c", "T=" TOVRAK_BINARY "; " + script}, {.cwd = dir.path()});
    EXPECT_FALSE(r.timed_out);
    return r;
}

bool have_python() { return fixtures::run_program("/bin/sh", {"-c", "command -v python3"}).exit_code == 0; }

void write_sample(const fixtures::TempDir& dir, const fixtures::FormatRow& row,
                  const std::vector<Entry>& entries) {
    const fixtures::Sample s = row.build(entries);
    ASSERT_TRUE(fixtures::write_file(dir / row.file_name, s.bytes));
    if (!s.data.empty()) {
        ASSERT_TRUE(fixtures::write_file(dir / row.data_name, s.data));
    }
}

class JsonEveryFormat : public testing::TestWithParam<fixtures::FormatRow> {};

// Every entry's object says what L's line says, a name of code page 437 bytes in hex; the last object
// names the format by its number and counts the entries.
TEST_P(JsonEveryFormat, EachEntryAndTheArchiveParseAndAgreeWithL) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    const fixtures::FormatRow& row = GetParam();
    fixtures::TempDir dir;
    const std::vector<Entry> entries = {
        {"A.TXT", fixtures::bytes_of("alpha, the first entry, long enough for detection to read 56 bytes\n")},
        {"SUB\\B.DA", fixtures::filled(300, 3, 7)},
        {"C\x81", fixtures::filled(20, 11, 7)},
        {"D", fixtures::filled(5, 17, 7)}, // a RollCage index of four is long enough to be recognised
    };
    write_sample(dir, row, entries);
    const std::string f = row.file_name;
    const RunResult plain = shell(dir, "$T " + f + " L");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const RunResult json = shell(dir, "set -o pipefail; $T " + f + " L --json | python3 reader.py");
    ASSERT_EQ(json.exit_code, 0) << json.err;
    // The fixture packs every Daikatana entry: L shows the unpacked size, the object the packed one beside it.
    const bool packs = row.type == CVeskFiles::veskftype_dk;
    EXPECT_EQ(json.out.find(" packed=") != std::string::npos, packs) << json.out;
    std::string got = json.out;
    for (std::size_t at; (at = got.find(" packed=")) != std::string::npos;)
        got.erase(at, got.find('\n', at) - at);
    const std::string count = std::to_string(plain.lines().size());
    const std::string tail = got.substr(got.rfind("format "));
    EXPECT_EQ(got.substr(0, got.size() - tail.size()), plain.out);
    EXPECT_NE(tail.find(" " + std::to_string(row.type) + " " + count + " " + count + " 0\n"),
              std::string::npos)
        << tail;
    const RunResult c = shell(dir, "set -o pipefail; $T " + f + " c --json | python3 reader.py");
    ASSERT_EQ(c.exit_code, 0) << c.err;
    EXPECT_EQ(c.out.rfind("format ", 0), 0u) << c.out;
    EXPECT_NE(c.out.find(" " + std::to_string(row.type) + " " + count + " None None\n"), std::string::npos)
        << c.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, JsonEveryFormat, testing::ValuesIn(fixtures::format_rows()),
                         [](const auto& info) { return std::string(info.param.label); });

// A damaged entry carries its fault and the bytes missing, and the run ends with 1 as L's does; '#N' and
// patterns pick entries, and a name that picks nothing is named; a JSON string escapes quotes and control
// bytes.
TEST(Json, DamagedEntriesPicksAndEscapes) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    fixtures::TempDir dir;
    fixtures::Bytes wad = fixtures::build_pwad(
        {{"Q\"\\\x01", fixtures::filled(64, 1, 1)}, {"GONE", fixtures::filled(64, 2, 1)}, {"C", {}}});
    // The second entry's size runs 90 bytes past the end.
    const std::size_t dir_at = fixtures::get_le32(wad, 8);
    fixtures::set_le32(wad, dir_at + 16 + 4, static_cast<std::uint32_t>(wad.size() + 90 - 76));
    ASSERT_TRUE(fixtures::write_file(dir / "d.wad", wad));
    const RunResult r = shell(dir, "$T d.wad L --json | python3 reader.py; echo \"${PIPESTATUS[*]}\"");
    EXPECT_NE(r.out.find("\tGONE fault=past end missing="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tQ\"\\\x01\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("format pwad 4 3 3 1\n1 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("runs past the end"), std::string::npos) << r.err;

    const RunResult picked = shell(dir, "$T d.wad L --json '#3' 'q*' '#7' | python3 reader.py");
    EXPECT_NE(picked.out.find("1\t12\t64\t"), std::string::npos) << picked.out;
    EXPECT_NE(picked.out.find("3\t"), std::string::npos) << picked.out;
    EXPECT_NE(picked.out.find("format pwad 4 3 2 0\n"), std::string::npos) << picked.out;
    EXPECT_NE(picked.err.find("no entry #7: the archive holds 3 entries"), std::string::npos) << picked.err;
}

} // namespace
