// X and B through the real binary: the round trip byte for byte on every format's fixture and on real
// archives, the paths X makes, the manifest's refusals, the layout after a change, and the archive writer's
// promise that a failed build leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::RunResult;

using fixtures::run;

using fixtures::exists;

// Every file below a directory.
std::size_t files_below(const std::string& dir) {
    return fixtures::run_program("/usr/bin/find", {dir, "-type", "f"}).lines().size();
}

// The names of the files in a directory, to see that nothing was left behind.
std::vector<std::string> listing(const std::string& dir) {
    RunResult r = fixtures::run_program("/bin/ls", {"-A", dir});
    return r.lines();
}

// Every format's fixture, with what trips up unpackers: a repeated name, an empty entry, names that differ
// only in case.
std::vector<Entry> tricky_entries() {
    return {{"THINGS", Bytes(60, 1)},
            {"MAP01", {}},
            {"THINGS", Bytes(33, 2)},
            {"things", Bytes(21, 3)},
            {"LONGER.DAT", Bytes(70, 4)}};
}

// The formats that B writes: those whose row in the format table has a writer.
bool written_by_b(int type) { return formats::format_of(type)->writer != nullptr; }

class BuildEveryFormat : public testing::TestWithParam<fixtures::FormatRow> {};

TEST_P(BuildEveryFormat, XThenBGivesTheSameArchiveOrBRefusesTheFormatWithAReason) {
    const fixtures::FormatRow& row = GetParam();
    fixtures::TempDir dir;
    std::vector<Entry> entries = tricky_entries();
    if (!row.empty_entries) entries.erase(entries.begin() + 1);
    const fixtures::Sample sample = row.build(entries);
    ASSERT_TRUE(fixtures::write_file(dir / row.file_name, sample.bytes));
    if (!sample.data.empty()) {
        ASSERT_TRUE(fixtures::write_file(dir / row.data_name, sample.data));
    }

    const RunResult x = run(dir, {row.file_name, "X", "out"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_TRUE(exists(dir / "out/manifest.tsv"));
    // Every entry has a file of its own: as many files as entries, besides the manifest.
    const RunResult l = run(dir, {row.file_name, "L"});
    EXPECT_EQ(files_below(dir / "out"), l.lines().size() + 1)
        << fixtures::read_text(dir / "out/manifest.tsv");

    const RunResult b = run(dir, {"again" + std::string(std::strchr(row.file_name, '.')), "B", "out"});
    if (!written_by_b(row.type)) {
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_NE(b.err.find("B does not write"), std::string::npos) << b.err;
        EXPECT_FALSE(exists(dir / ("again" + std::string(std::strchr(row.file_name, '.')))));
        return;
    }
    EXPECT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(fixtures::read_text(dir / ("again" + std::string(std::strchr(row.file_name, '.')))),
              fixtures::read_text(dir / row.file_name));
    // The data file that the format keeps beside the index is written with it, under the index's name.
    if (row.data_name[0] != '\0') {
        EXPECT_EQ(fixtures::read_text(dir / "again.IMG"), fixtures::read_text(dir / row.data_name));
    }
}

// The path X gave the first entry, from its line in the manifest.
std::string first_entry_path(const std::string& manifest) {
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("entry\t1\t", 0) != 0) continue;
        std::vector<std::string> cols;
        std::istringstream c(line);
        for (std::string col; std::getline(c, col, '\t');) cols.push_back(col);
        return cols.size() > 3 ? cols[3] : std::string();
    }
    return {};
}

// The first entry grows: everything after it is laid out anew, and still every entry reads back with its
// own bytes, the changed one with its new bytes.
TEST_P(BuildEveryFormat, AGrownFirstEntryComesBackWithItsNewBytesAndEveryOtherWithItsOwn) {
    const fixtures::FormatRow& row = GetParam();
    if (!written_by_b(row.type)) GTEST_SKIP() << "B does not write this format";
    fixtures::TempDir dir;
    std::vector<Entry> entries = tricky_entries();
    if (!row.empty_entries) entries.erase(entries.begin() + 1);
    const fixtures::Sample sample = row.build(entries);
    ASSERT_TRUE(fixtures::write_file(dir / row.file_name, sample.bytes));
    if (!sample.data.empty()) {
        ASSERT_TRUE(fixtures::write_file(dir / row.data_name, sample.data));
    }
    ASSERT_EQ(run(dir, {row.file_name, "X", "out"}).exit_code, 0);
    const std::string path = first_entry_path(fixtures::read_text(dir / "out/manifest.tsv"));
    ASSERT_FALSE(path.empty()) << fixtures::read_text(dir / "out/manifest.tsv");
    const std::string grown = fixtures::read_text(dir / ("out/" + path)) + std::string(500, 'G');
    fixtures::write_text(dir / ("out/" + path), grown);

    const std::string again = "again" + std::string(std::strchr(row.file_name, '.'));
    const RunResult b = run(dir, {again, "B", "out"});
    ASSERT_EQ(b.exit_code, 0) << b.err;
    EXPECT_EQ(run(dir, {again, "C"}).exit_code, row.type);
    ASSERT_EQ(run(dir, {again, "L"}).lines().size(), entries.size());
    for (std::size_t n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(n);
        const RunResult p = run(dir, {again, "P", "#" + std::to_string(n + 1)});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        const std::string want(entries[n].data.begin(), entries[n].data.end());
        EXPECT_EQ(p.out, n == 0 ? grown : want);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BuildEveryFormat, testing::ValuesIn(fixtures::format_rows()),
                         [](const auto& info) { return std::string(info.param.label); });

// A minimal manifest in the word of each variant that B writes: the header B makes by default is one that
// detection takes as that format, and the entries read back. The first is large enough that a format whose
// offsets are stored would start it on a page, and the directory's reading must still end where it does.
TEST(PackCommands, AMinimalManifestBuildsEachVariantThatDetectionTakesAsItself) {
    struct Case {
        const char* word;
        const char* file;
        int type;
    };
    using T = CVeskFiles;
    for (const Case& c :
         {Case{"lbxmoo", "t.lbx", T::veskftype_lbxmoo}, Case{"datw", "t.dat", T::veskftype_moorw},
          Case{"datjnr", "t.dat", T::veskftype_moorjnr}}) {
        SCOPED_TRACE(c.word);
        fixtures::TempDir dir;
        ASSERT_EQ(::mkdir((dir / "m").c_str(), 0777), 0);
        const std::string large(70000, 'L');
        fixtures::write_text(dir / "m/a", large);
        fixtures::write_text(dir / "m/b", "second");
        fixtures::write_text(dir / "m/manifest.tsv", std::string("format\t") + c.word + "\nA\ta\nB\tb\n");
        const RunResult b = run(dir, {c.file, "B", "m/manifest.tsv"});
        ASSERT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(run(dir, {c.file, "C"}).exit_code, c.type);
        EXPECT_EQ(run(dir, {c.file, "L"}).lines().size(), 2u);
        EXPECT_EQ(run(dir, {c.file, "P", "#1"}).out, large);
        EXPECT_EQ(run(dir, {c.file, "P", "#2"}).out, "second");
    }
}

// The name table of an LBX of offsets is kept as the bytes it was: the round trip gives it back, and so does
// a change behind the first entry.
TEST(PackCommands, AnLbxOfOffsetsKeepsItsNameTableWhileItsFirstEntryStays) {
    fixtures::TempDir dir;
    const std::vector<Entry> entries = {{"SPELLS", Bytes(30, 1)}, {"NAMES", Bytes(40, 2)}};
    ASSERT_TRUE(fixtures::write_file(dir / "spell.lbx", fixtures::build_lbxmoo(entries, true, 3)));
    const std::string listed = run(dir, {"spell.lbx", "L"}).out;
    ASSERT_NE(listed.find("SPELLS"), std::string::npos) << listed;
    ASSERT_EQ(run(dir, {"spell.lbx", "X", "out"}).exit_code, 0);
    ASSERT_EQ(run(dir, {"again.lbx", "B", "out"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "again.lbx"), fixtures::read_text(dir / "spell.lbx"));

    fixtures::write_text(dir / "out/NAMES", std::string(90, 'n'));
    ASSERT_EQ(run(dir, {"grown.lbx", "B", "out"}).exit_code, 0);
    const RunResult l = run(dir, {"grown.lbx", "L"});
    EXPECT_NE(l.out.find("SPELLS"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("90\tNAMES"), std::string::npos) << l.out;
}

// An entry whose recorded bytes lie over the header is laid out anew; the directory after the header keeps
// its place, and neither covers the other.
TEST(PackCommands, AnEntryRecordedOverTheHeaderKeepsItsBytesAndTheDirectoryItsPlaceAndBSaysItMovedIt) {
    fixtures::TempDir dir;
    Bytes archive = fixtures::build_moorjnr({{"FIRST", Bytes(10, 1)}, {"HEAD", Bytes(40, 2)}}, "MHJNR-XS");
    fixtures::set_le32(archive, 64 + 128 + 104, 0); // the second entry's offset: the header's bytes
    ASSERT_TRUE(fixtures::write_file(dir / "t.dat", archive));
    ASSERT_EQ(run(dir, {"t.dat", "X", "out"}).exit_code, 0);
    const RunResult b = run(dir, {"again.dat", "B", "out"});
    // Written, but not where the manifest put it: said, and the run ends with 1.
    EXPECT_EQ(b.exit_code, 1) << b.err;
    EXPECT_NE(
        b.err.find("out/manifest.tsv:9: entry #2 was recorded at offset 0, inside the header: laid out anew"),
        std::string::npos)
        << b.err;
    EXPECT_EQ(run(dir, {"again.dat", "L"}).lines().size(), 2u);
    for (const char* n : {"#1", "#2"})
        EXPECT_EQ(run(dir, {"again.dat", "P", n}).out, run(dir, {"t.dat", "P", n}).out) << n;
}

TEST(PackCommands, RealWadsComeBackByteForByteAndListTheSameUnderDeutexAsUnderL) {
    bool any = false;
    for (const char* wad : {"freedoom1.wad", "freedoom2.wad", "freedm.wad"}) {
        const std::string path = std::string("/usr/share/games/doom/") + wad;
        if (!exists(path)) continue;
        any = true;
        SCOPED_TRACE(wad);
        fixtures::TempDir dir;
        EXPECT_EQ(run(dir, {path, "X", "out"}).exit_code, 0);
        // Their lumps have gaps of one to three bytes that are not all zeros: the manifest keeps them.
        EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("\ngap\t"), std::string::npos);
        EXPECT_EQ(run(dir, {"copy.wad", "B", "out"}).exit_code, 0);
        EXPECT_TRUE(fixtures::read_text(dir / "copy.wad") == fixtures::read_text(path));

        // One lump changed (made shorter): that entry alone changes in the listing.
        fixtures::write_text(dir / "out/PLAYPAL", "tiny");
        EXPECT_EQ(run(dir, {"changed.wad", "B", "out"}).exit_code, 0);
        const std::vector<std::string> before = run(dir, {path, "L"}).lines();
        const std::vector<std::string> after = run(dir, {"changed.wad", "L"}).lines();
        ASSERT_EQ(before.size(), after.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < before.size(); ++i) differ += before[i] != after[i];
        EXPECT_EQ(differ, 1u);
        if (exists("/usr/games/deutex")) {
            const std::vector<std::string> listed = fixtures::deutex_listing(dir.path(), "changed.wad");
            std::vector<std::string> ours;
            for (const std::string& line : after) {
                const std::size_t size_at = line.find('\t', line.find('\t') + 1) + 1;
                ours.push_back(line.substr(size_at));
            }
            EXPECT_EQ(listed, ours);
        }
    }
    if (!any) GTEST_SKIP() << "no freedoom WADs here";
}

TEST(PackCommands, ARealQuakePakComesBackByteForByte) {
    // Debian's quakespasm package installs one (the test run installs it); another can be named in
    // TOVRAK_QUAKE_PAK.
    const char* named = std::getenv("TOVRAK_QUAKE_PAK");
    const std::string pak = named != nullptr ? named : "/usr/share/games/quake/quakespasm.pak";
    if (!exists(pak)) GTEST_SKIP() << "no Quake PAK here";
    fixtures::TempDir dir;
    EXPECT_EQ(run(dir, {pak, "X", "out"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"copy.pak", "B", "out"}).exit_code, 0);
    EXPECT_TRUE(fixtures::read_text(dir / "copy.pak") == fixtures::read_text(pak));
}

TEST(PackCommands, AKilledBuildLeavesTheOldArchiveAndNoTemporary) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    {
        std::ofstream big(dir / "src/BIG", std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 512; ++i) big << chunk;
    }
    fixtures::write_text(dir / "old.wad", "the old archive");
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = fixtures::run_program(TOVRAK_BINARY, {"old.wad", "B", "src"},
                                                  {.cwd = dir.path(),
                                                   .signal_when =
                                                       [&](pid_t) {
                                                           return std::chrono::steady_clock::now() - started >
                                                                  std::chrono::milliseconds(30);
                                                       },
                                                   .send_signal = sig});
        const std::string now = fixtures::read_text(dir / "old.wad");
        // Killed in the middle, the old archive stays; done before the signal, the new one is whole.
        if (now != "the old archive") {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(now.size(), 12u + 512 * (1u << 20) + 16);
            fixtures::write_text(dir / "old.wad", "the old archive");
        }
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"old.wad", "src"}));
    }
}

TEST(PackCommands, XGivesEveryEntryAFileOfItsOwnBelowTheDirectoryAtPathsItMakesUp) {
    fixtures::TempDir dir;
    const std::vector<Entry> entries = {
        {"A\\B.TXT", fixtures::bytes_of("ab")},
        {"a\\b.txt", fixtures::bytes_of("clash")},
        {"..\\UP", fixtures::bytes_of("up")},
        {"\\ROOT", fixtures::bytes_of("root")},
        {"C:X", fixtures::bytes_of("drive")},
        {"", fixtures::bytes_of("empty")},
        {"BEL\x07", fixtures::bytes_of("bel")},
        {"manifest.tsv", fixtures::bytes_of("m")},
        {"A", fixtures::bytes_of("file A, directory A")},
    };
    ASSERT_TRUE(fixtures::write_file(dir / "t.pak", fixtures::build_quake_pak(entries)));
    const RunResult x = run(dir, {"t.pak", "X", "out"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    struct Want {
        const char* path;
        const char* bytes;
    };
    for (const Want& w : std::vector<Want>{{"A/B.TXT", "ab"},
                                           {"a_b~2.txt", "clash"},
                                           {"___UP~3", "up"},
                                           {"_ROOT~4", "root"},
                                           {"C_X~5", "drive"},
                                           {"~6", "empty"},
                                           {"BEL?~7", "bel"},
                                           {"manifest~8.tsv", "m"},
                                           {"A~9", "file A, directory A"}}) {
        SCOPED_TRACE(w.path);
        EXPECT_EQ(fixtures::read_text(dir / "out/" + w.path), w.bytes);
    }
    EXPECT_FALSE(exists(dir / "UP"));
    EXPECT_FALSE(exists("/ROOT~4"));
    // The manifest names every stored byte: the control byte as an escape.
    EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("\tBEL%07\tBEL?~7\t"), std::string::npos);
    // And the round trip holds all the same.
    EXPECT_EQ(run(dir, {"u.pak", "B", "out"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "u.pak"), fixtures::read_text(dir / "t.pak"));
}

TEST(PackCommands, XFollowsNoLinkPlantedBelowItsDirectory) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(::symlink("../elsewhere", (dir / "out/D").c_str()), 0);
    ASSERT_TRUE(fixtures::write_file(
        dir / "t.pak",
        fixtures::build_quake_pak({{"D/X", fixtures::bytes_of("x")}, {"Y", fixtures::bytes_of("y")}})));
    const RunResult x = run(dir, {"t.pak", "X", "out"});
    EXPECT_EQ(x.exit_code, 1);
    EXPECT_NE(x.err.find("entry #1"), std::string::npos) << x.err;
    EXPECT_TRUE(listing(dir / "elsewhere").empty());
    EXPECT_EQ(fixtures::read_text(dir / "out/Y"), "y");
}

TEST(PackCommands, XWritesTheBytesOfAnEntryCutByTheArchivesEndAndSaysSo) {
    fixtures::TempDir dir;
    Bytes pak = fixtures::build_quake_pak({{"CUT", Bytes(100, 7)}, {"WHOLE", Bytes(60, 8)}});
    fixtures::set_le32(pak, pak.size() - 128 + 60, 5000); // entry 1's size, past the end
    ASSERT_TRUE(fixtures::write_file(dir / "t.pak", pak));
    const RunResult x = run(dir, {"t.pak", "X", "out"});
    EXPECT_EQ(x.exit_code, 1);
    EXPECT_NE(x.err.find("entry #1 (CUT) is cut short"), std::string::npos) << x.err;
    EXPECT_EQ(fixtures::read_text(dir / "out/CUT").size(), pak.size() - 12);
    EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("\theld="), std::string::npos);
}

// A manifest that B must refuse, naming its line and why, before anything is written.
struct Refused {
    const char* what;
    std::string manifest;
    const char* where; // the line in the report
    const char* reason;
};

TEST(PackCommands, BRefusesABadManifestWithItsLineAndReasonBeforeWritingAnything) {
    const std::vector<Refused> cases = {
        {"unknown format", "format\tzip\nA\ta\n", "manifest.tsv:1", "unknown format 'zip'"},
        {"no format line", "A\ta\n", "manifest.tsv:1", "must name the format"},
        {"unwritten format", "format\twtn\n", "manifest.tsv:1", "B does not write WTN"},
        {"stars before entries", "format\tdatw\n****\ta\nB\ta\n", "manifest.tsv:2", "ends the directory"},
        {"malformed line", "format\tpwad\nA\ta\textra\n", "manifest.tsv:2", "an entry is its name"},
        {"missing file", "format\tpwad\nA\ta\nB\tmissing\n", "manifest.tsv:3", "missing"},
        {"name too long", "format\tpwad\nNINECHARS\ta\n", "manifest.tsv:2", "at most 8"},
        {"GRP name too long", "format\tgrp\nTHIRTEEN.CHAR\ta\n", "manifest.tsv:2", "at most 12"},
        {"path out", "format\tpwad\nA\t../secret\n", "manifest.tsv:2", "leads out"},
        {"absolute path", "format\tpwad\nA\t/etc/passwd\n", "manifest.tsv:2", "absolute"},
        {"link out", "format\tpwad\nA\tlink\n", "manifest.tsv:2", "link"},
        {"bad escape", "format\tpwad\nA%G1\ta\n", "manifest.tsv:2", "two hex digits"},
        {"bad number", "format\tpwad\nentry\t1\tA\ta\tmany\t12\n", "manifest.tsv:2", "size is not a number"},
        {"unknown field", "format\tpwad\nentry\t1\tA\ta\t1\t12\tcolour=red\n", "manifest.tsv:2", "colour"},
        {"short palette", "format\tpwad\narchive\tpalette\t000102\nA\ta\n", "manifest.tsv:2", "768 bytes"},
        {"held past 4 GiB", "format\tpwad\nentry\t1\tA\ta\t1\t12\theld=4294967296\n", "manifest.tsv:2",
         "held= past 4 GiB"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir;
        ASSERT_EQ(::mkdir((dir / "m").c_str(), 0777), 0);
        fixtures::write_text(dir / "m/a", "bytes");
        fixtures::write_text(dir / "secret", "secret");
        ASSERT_EQ(::symlink("../secret", (dir / "m/link").c_str()), 0);
        fixtures::write_text(dir / "m/manifest.tsv", c.manifest);
        fixtures::write_text(dir / "old.wad", "the old archive");
        const RunResult b = run(dir, {"old.wad", "B", "m/manifest.tsv"});
        EXPECT_EQ(b.exit_code, 1);
        EXPECT_NE(b.err.find(std::string("m/") + c.where), std::string::npos) << b.err;
        EXPECT_NE(b.err.find(c.reason), std::string::npos) << b.err;
        EXPECT_EQ(fixtures::read_text(dir / "old.wad"), "the old archive");
        EXPECT_EQ(listing(dir.path()).size(), 3u); // m, old.wad, secret: no temporary left
    }
}

// Lengths and places that an archive or a manifest claims are no sizes to allocate: X and B of such an
// archive run in a small address space (not under the sanitizers, whose shadow memory needs a large one).
// An empty directory keeps a recorded place past the end, as an empty entry does: the round trip is exact.
TEST(PackCommands, ClaimedLengthsAndPlacesPastTheEndTakeNoMemoryAndComeBackAsRecorded) {
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<std::string> capped = {TOVRAK_BINARY};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const std::vector<std::string> capped = {TOVRAK_BINARY};
#else
    const std::vector<std::string> capped = {"--as=300000000", TOVRAK_BINARY};
#endif
#else
    const std::vector<std::string> capped = {"--as=300000000", TOVRAK_BINARY};
#endif
    auto tovrak = [&](const fixtures::TempDir& dir, std::vector<std::string> args) {
        args.insert(args.begin(), capped.begin(), capped.end());
        const bool prlimit = capped.size() > 1;
        RunResult r = fixtures::run_program(
            prlimit ? "/usr/bin/prlimit" : TOVRAK_BINARY,
            prlimit ? args : std::vector<std::string>(args.begin() + 1, args.end()), {.cwd = dir.path()});
        EXPECT_EQ(r.signal, 0);
        return r;
    };
    {
        fixtures::TempDir dir;
        Bytes vol(56, 0);
        fixtures::set_le32(vol, 0, 0x7A3F0010); // a table of almost 2 GiB in an archive of 56 bytes
        ASSERT_TRUE(fixtures::write_file(dir / "t.vol", vol));
        const RunResult x = tovrak(dir, {"t.vol", "X", "out"});
        EXPECT_EQ(x.exit_code, 0) << x.err;
        const RunResult b = tovrak(dir, {"again.vol", "B", "out"});
        EXPECT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(run(dir, {"again.vol", "L"}).out, "");
    }
    {
        fixtures::TempDir dir;
        ASSERT_EQ(::mkdir((dir / "m").c_str(), 0777), 0);
        fixtures::write_text(dir / "m/manifest.tsv",
                             "format\tiwad\narchive\tsize\t199\narchive\tdirectory\t1577061176\t0\n");
        const RunResult b = tovrak(dir, {"t.wad", "B", "m"});
        EXPECT_EQ(b.exit_code, 0) << b.err;
        const std::string wad = fixtures::read_text(dir / "t.wad");
        ASSERT_EQ(wad.size(), 199u);
        const Bytes head(wad.begin(), wad.begin() + 12);
        EXPECT_EQ(fixtures::get_le32(head, 4), 0u);
        EXPECT_EQ(fixtures::get_le32(head, 8), 1577061176u);
        EXPECT_EQ(run(dir, {"t.wad", "L"}).exit_code, 0);
    }
}

// Detection reads the first 56 bytes, and a Dune 2 PAK's last entry runs to the end: a small one takes
// zeros before its data instead of after them, and is still known as itself with every byte in place.
TEST(PackCommands, ASmallDune2PakIsLongEnoughToBeKnownAndItsLastEntryKeepsItsSize) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    fixtures::write_text(dir / "src/A.VOC", "ay");
    fixtures::write_text(dir / "src/B.VOC", "bee");
    fixtures::write_text(dir / "src/manifest.tsv", "format\tdune2\nA.VOC\tA.VOC\nB.VOC\tB.VOC\n");
    ASSERT_EQ(run(dir, {"t.pak", "B", "src"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "t.pak").size(), 56u);
    EXPECT_EQ(run(dir, {"t.pak", "C"}).exit_code, CVeskFiles::veskftype_dune2);
    EXPECT_EQ(run(dir, {"t.pak", "P", "B.VOC"}).out, "bee");
    EXPECT_EQ(run(dir, {"t.pak", "L"}).out, "1\t51\t2\tA.VOC\n2\t53\t3\tB.VOC\n");

    // A long enough archive whose directory and data end early keeps its length and its bytes: one empty
    // entry at the end, other bytes between.
    Bytes pak(77, 0);
    fixtures::set_le32(pak, 0, 77);
    pak[20] = 'g';
    ASSERT_TRUE(fixtures::write_file(dir / "short.pak", pak));
    ASSERT_EQ(run(dir, {"short.pak", "X", "out"}).exit_code, 0);
    ASSERT_EQ(run(dir, {"again.pak", "B", "out"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "again.pak"), fixtures::read_text(dir / "short.pak"));
}

TEST(PackCommands, BPacksAPlainDirectoryInNameOrderInTheFormatItsExtensionNames) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "src/maps").c_str(), 0777), 0);
    fixtures::write_text(dir / "src/b.txt", "bee");
    fixtures::write_text(dir / "src/a.txt", "ay");
    fixtures::write_text(dir / "src/maps/e1.bsp", "map");
    EXPECT_EQ(run(dir, {"t.pak", "B", "src"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"t.pak", "L"}).out, "1\t12\t2\ta.txt\n2\t14\t3\tb.txt\n3\t17\t3\tmaps/e1.bsp\n");
    EXPECT_EQ(run(dir, {"t.grp", "B", "src"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"t.grp", "X", "g"}).exit_code, 0);
    EXPECT_NE(fixtures::read_text(dir / "g/manifest.tsv").find("\tmaps\\e1.bsp\t"), std::string::npos);
    const RunResult z = run(dir, {"t.zip", "B", "src"});
    EXPECT_EQ(z.exit_code, 1);
    EXPECT_NE(z.err.find("a directory is packed only into an archive named"), std::string::npos) << z.err;
}

// A path that would fill a Quake PAK's whole name field is refused: the game reads a name up to a zero
// byte after it. One byte shorter is taken.
TEST(PackCommands, BLeavesRoomInAPakNameMadeFromAPathForTheZeroByteAfterIt) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    const std::string full(56, 'n');
    fixtures::write_text(dir / ("src/" + full), "x");
    const RunResult r = run(dir, {"t.pak", "B", "src"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("names take at most 55 (the game reads"), std::string::npos) << r.err;
    EXPECT_NE(::access((dir / "t.pak").c_str(), F_OK), 0);
    ASSERT_EQ(std::rename((dir / ("src/" + full)).c_str(), (dir / ("src/" + full.substr(1))).c_str()), 0);
    EXPECT_EQ(run(dir, {"t.pak", "B", "src"}).exit_code, 0);
}

TEST(PackCommands, BKeepsSharedEntriesSharedAndLaysOutWhatFollowsAGrownEntryCanonically) {
    fixtures::TempDir dir;
    // Entry 3 shares entry 1's bytes; 2 is empty.
    Bytes wad =
        fixtures::build_pwad({{"ONE", Bytes(8, 1)}, {"TWO", {}}, {"THREE", {}}, {"FOUR", Bytes(8, 4)}});
    const std::uint32_t dir_at = fixtures::get_le32(wad, 8);
    fixtures::set_le32(wad, dir_at + 32, 12); // THREE: offset of ONE
    fixtures::set_le32(wad, dir_at + 36, 8);  // and its size
    ASSERT_TRUE(fixtures::write_file(dir / "t.wad", wad));
    ASSERT_EQ(run(dir, {"t.wad", "X", "out"}).exit_code, 0);
    EXPECT_NE(fixtures::read_text(dir / "out/manifest.tsv").find("\tshare=1"), std::string::npos);
    ASSERT_EQ(run(dir, {"same.wad", "B", "out"}).exit_code, 0);
    EXPECT_EQ(fixtures::read_text(dir / "same.wad"), fixtures::read_text(dir / "t.wad"));

    // Grown: ONE no longer fits before FOUR, which moves after it, and so does the empty entry; THREE holds
    // the same bytes as ONE and still shares them.
    fixtures::write_text(dir / "out/ONE", std::string(20, 'g'));
    fixtures::write_text(dir / "out/THREE", std::string(20, 'g'));
    ASSERT_EQ(run(dir, {"grown.wad", "B", "out"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"grown.wad", "L"}).out,
              "1\t12\t20\tONE\n2\t32\t0\tTWO\n3\t12\t20\tTHREE\n4\t32\t8\tFOUR\n");
    fixtures::write_text(dir / "out/THREE", std::string(20, 'h')); // no longer the same bytes: its own
    ASSERT_EQ(run(dir, {"apart.wad", "B", "out"}).exit_code, 0);
    EXPECT_EQ(run(dir, {"apart.wad", "L"}).out,
              "1\t12\t20\tONE\n2\t52\t0\tTWO\n3\t32\t20\tTHREE\n4\t52\t8\tFOUR\n");
}

TEST(PackCommands, BReplacesAnArchiveKeepingItsModeAndLeavesItWholeWhenItFails) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    fixtures::write_text(dir / "src/A", "a");
    fixtures::write_text(dir / "old.wad", "old");
    ASSERT_EQ(::chmod((dir / "old.wad").c_str(), 0640), 0);
    ASSERT_EQ(run(dir, {"old.wad", "B", "src"}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old.wad").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(run(dir, {"old.wad", "L"}).out, "1\t12\t1\tA\n");

    // A directory where the archive should go is refused; usage errors come before anything else.
    ASSERT_EQ(::mkdir((dir / "d.wad").c_str(), 0777), 0);
    EXPECT_EQ(run(dir, {"d.wad", "B", "src"}).exit_code, 1);
    EXPECT_EQ(run(dir, {"x.wad", "B"}).exit_code, 2);
    EXPECT_EQ(run(dir, {"x.wad", "B", "src", "more"}).exit_code, 2);
    EXPECT_EQ(run(dir, {"x.wad", "B", ""}).exit_code, 2);
    EXPECT_EQ(run(dir, {"old.wad", "X"}).exit_code, 2);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"d.wad", "old.wad", "src"}));
}

// B onto what is no regular file: a device, a named pipe, a directory, an empty word. Refused with the reason, written into
// or replaced never, and nothing is left beside them.
TEST(PackCommands, BOntoWhatIsNoRegularFileIsRefusedWithTheReason) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"ONE", Bytes(60, 1)}})));
    ASSERT_EQ(run(dir, {"x.wad", "X", "src"}).exit_code, 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.wad").c_str(), 0644), 0);
    ::mkdir((dir / "dir.wad").c_str(), 0755);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/null", "tovrak: /dev/null: not a regular file"},
        {"pipe.wad", "tovrak: pipe.wad: not a regular file"},
        {"dir.wad", "tovrak: dir.wad: Is a directory"},
        {"", "tovrak: : No such file or directory"},
    };
    for (const auto& [target, says] : cases) {
        SCOPED_TRACE(target);
        const RunResult r = run(dir, {target, "B", "src"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind(says, 0), 0u) << r.err;
    }
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "pipe.wad").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"dir.wad", "pipe.wad", "src", "x.wad"}));
    EXPECT_TRUE(listing(dir / "dir.wad").empty());
}

// B keeps entries' files open from their check to their copy, as many as the process may open: under a low
// `ulimit -n` it would run out of descriptors before the archive's own file. It reopens the rest instead.
TEST(PackCommands, BOfManyEntriesWorksUnderALowLimitOfOpenFiles) {
    fixtures::TempDir dir;
    std::vector<Entry> lumps;
    for (int k = 0; k < 600; ++k)
        lumps.push_back({"L" + std::to_string(k), Bytes(10 + k % 7, static_cast<std::uint8_t>(k))});
    const Bytes wad = fixtures::build_pwad(lumps);
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", wad));
    ASSERT_EQ(run(dir, {"x.wad", "X", "src"}).exit_code, 0);
    for (const char* limit : {"16", "64", "700"}) {
        SCOPED_TRACE(limit);
        const RunResult b = fixtures::run_program(
            "/bin/sh",
            {"-c", std::string("ulimit -n ") + limit + " && \"$0\" y.wad B src; echo $?", TOVRAK_BINARY},
            {.cwd = dir.path()});
        EXPECT_EQ(b.out, "0\n") << b.err;
        EXPECT_TRUE(fixtures::read_bytes(dir / "y.wad") == wad);
    }
}

// X into a directory that cannot be made says why it cannot (not that it is missing), for DIR itself and
// for a level above it.
TEST(PackCommands, XIntoADirectoryThatCannotBeMadeSaysWhy) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_file(dir / "x.wad", fixtures::build_pwad({{"ONE", Bytes(60, 1)}})));
    ::mkdir((dir / "closed").c_str(), 0555);
    for (const char* out : {"closed/out", "closed/a/b/out"}) {
        SCOPED_TRACE(out);
        fixtures::RunOptions opt;
        opt.cwd = dir.path();
        opt.as_nobody = true;
        const RunResult r = fixtures::run_program(TOVRAK_BINARY, {"x.wad", "X", out}, opt);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err,
                  std::string("tovrak: x.wad: cannot make the directory ") + out + ": Permission denied\n");
    }
    EXPECT_TRUE(listing(dir / "closed").empty());
}

} // namespace
