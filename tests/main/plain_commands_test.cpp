// L, P, --help and --version through the real binary: what reaches standard output byte for byte, the
// one-line reports on standard error, and the exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/listed.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/tovrak_run.h"
#include "tests/fixtures/variable_formats.h"
#include "tests/fixtures/wad3.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;
using fixtures::RunResult;
using Lines = std::vector<std::string>;

using fixtures::run;

// A shell command line in `dir`, with the binary as $T; gives back what it printed and its exit code.
RunResult shell(const fixtures::TempDir& dir, const std::string& script) {
    // The path is pasted into the script as a plain assignment to T, so scripts can write $T. It
    // has to be bash and not just any sh, since one of the tests reads PIPESTATUS.
    RunResult r =
        fixtures::run_program("/bin/bash", {"-c", "T=" TOVRAK_BINARY "; " + script}, {.cwd = dir.path()});
    // Only the time limit is checked here. Several scripts run the program more than once, so they
    // echo the exit codes they want compared.
    EXPECT_FALSE(r.timed_out);
    return r;
}

// Built from both ends of the buffer, so zero bytes inside an entry are kept and the result can be
// compared with captured output.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The listing line of an entry as the archive object reads it.
std::string line_of(std::uint32_t number, const fixtures::Listed& e, const std::string& shown) {
    // Numbers are those a user types, counted from 1, so callers pass their index plus one. The
    // line has no newline at its end; a caller comparing raw output adds it.
    return std::to_string(number) + "\t" + std::to_string(e.offset) + "\t" + std::to_string(e.size) + "\t" +
           shown;
}

// The entries of an archive as the archive object gives them.
std::vector<fixtures::Listed> read_in_process(const std::string& path) {
    // An archive that cannot be opened gives an empty list, which callers have to rule out before
    // they index into it.
    CVeskFiles v;
    // Set before Open, so that it already holds while the archive is being opened.
    v.MsgMode = CVeskFiles::NOMESSAGES;
    if (v.Open(path.c_str()) == 0) return {};
    return fixtures::read_numbers(v, fixtures::all_numbers(v));
}

// Four entries for every format (a RollCage index of four is long enough to be recognised): binary data
// (every byte value, so WTN's scrambling shows), a directory level, names that fit a WAD's 8 bytes.
const std::vector<Entry> kEntries = {
    {"A.TXT", fixtures::bytes_of("alpha, the first entry, long enough for detection to read 56 bytes\n")},
    {"SUB\\B.DA", fixtures::filled(300, 3, 7)},
    {"C.LMP", fixtures::filled(70, 11, 7)},
    {"D", fixtures::filled(5, 17, 7)},
};

struct FormatCase {
    // The base name matters where entries are named after the archive: Sound.vol has to give
    // sound\file1, in lower case.
    const char* file;
    // Gets the directory and the name in file. It may write a second file beside it, as the
    // City.idx row does.
    std::function<void(const fixtures::TempDir&, const std::string&)> write;
    Lines names;                  // as L prints them
    std::string second_written{}; // the second entry's name as E writes it, where it differs
};

// A failed ASSERT returns from this helper only, not from the test that called it; the test goes
// on without the file and fails at its next check.
void write_one(const fixtures::TempDir& dir, const std::string& file, const Bytes& b) {
    ASSERT_TRUE(fixtures::write_file(dir / file, b));
}

// One row for each format the archive object knows; the test below compares the number of rows
// with the object's own count, so a new format needs a row here.
std::vector<FormatCase> every_format() {
    const Lines stored = {"A.TXT", "SUB\\B.DA", "C.LMP", "D"};
    // Wraps a builder that takes nothing but the entries. Builders with further parameters, even
    // defaulted ones such as build_pwad's, do not fit this pointer type and get a lambda of their
    // own below.
    auto simple = [](Bytes (*build)(const std::vector<Entry>&)) {
        return
            [build](const fixtures::TempDir& d, const std::string& f) { write_one(d, f, build(kEntries)); };
    };
    return {
        {"game.lgp", simple(fixtures::build_lgp), stored},
        {"game.pak", simple(fixtures::build_quake_pak), stored},
        {"game.wad2", simple(fixtures::build_wad2), stored},
        {"iwad.wad",
         [](const fixtures::TempDir& d, const std::string& f) {
             // Same builder as the pwad.wad row, with another identifier, because the two count as
             // separate formats.
             write_one(d, f, fixtures::build_pwad(kEntries, "IWAD"));
         },
         stored},
        {"pwad.wad",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_pwad(kEntries));
         },
         stored},
        // L and P name GRP entries as stored, E by number.
        {"Duke.GRP", simple(fixtures::build_grp), stored, "duke\\file2"},
        {"game.lbx", simple(fixtures::build_lbx), stored},
        {"Sound.vol",
         [](const fixtures::TempDir& d, const std::string& f) {
             // The names in kEntries do not come back from this format: L is expected to show the
             // lower-case base name and a number, counted from 1.
             write_one(d, f, fixtures::build_vol(kEntries));
         },
         {"sound\\file1", "sound\\file2", "sound\\file3", "sound\\file4"}},
        {"game.wtn",
         [](const fixtures::TempDir& d, const std::string& f) {
             // Five records go in but four names are expected. The SUB record, with no data and 1,
             // 1 where the files have 0, 0, must neither be listed nor take a number, or C.LMP
             // would no longer be entry 3.
             write_one(d, f,
                       fixtures::build_wtn({{"A.TXT", kEntries[0].data, 0, 0},
                                            {"SUB", {}, 1, 1},
                                            {"SUB\\B.DA", kEntries[1].data, 0, 0},
                                            {"C.LMP", kEntries[2].data, 0, 0},
                                            {"D", kEntries[3].data, 0, 0}}));
         },
         stored},
        {"dune.pak", simple(fixtures::build_dune2), stored},
        {"game.dat",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_moor3(kEntries, false));
         },
         stored},
        {"game.swn", simple(fixtures::build_swine), stored},
        {"City.idx",
         [](const fixtures::TempDir& d, const std::string& f) {
             // Index and data come from one build and belong together, since the index describes
             // where the data lie.
             const fixtures::RollArchive r = fixtures::build_roll(kEntries);
             write_one(d, f, r.index);
             // The data file's name is written out here and has to keep the base name of the row's
             // file; renaming City.idx means renaming this too.
             write_one(d, "City.img", r.data);
         },
         {"city\\file1", "city\\file2", "city\\file3", "city\\file4"}},
        {"half.wad", simple(fixtures::build_wad3), stored},
        {"dk.pak",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_dk_pak(kEntries));
         },
         stored},
        {"Spell.lbx",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_lbxmoo(kEntries));
         },
         {"spell\\file1", "spell\\file2", "spell\\file3", "spell\\file4"}},
        {"w.dat",
         [](const fixtures::TempDir& d, const std::string& f) {
             // This row and the next share a builder and differ in the identifying text and in the
             // first flag.
             write_one(d, f, fixtures::build_moor_stars(kEntries, "MH-W V1.0", false, false));
         },
         stored},
        {"xxl.dat",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_moor_stars(kEntries, "MHP XXL", true, false));
         },
         stored},
        {"jnr.dat",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_moorjnr(kEntries));
         },
         stored},
        {"tribes.vol",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_pvol(kEntries));
         },
         stored},
        {"maps.vol",
         [](const fixtures::TempDir& d, const std::string& f) {
             write_one(d, f, fixtures::build_dvol(kEntries));
         },
         stored},
    };
}

// Offsets are taken from the archive object in this process, sizes and contents from kEntries, and
// the binary has to agree with both.
TEST(PlainCommands, ListAndPrintEveryFormatAsTheArchiveObjectReadsIt) {
    const std::vector<FormatCase> cases = every_format();
    // A format added to the archive object without a row in every_format stops the test here.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(CVeskFiles::veskftypes_count));
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh directory for each format: many of them extract to SUB/B.DA, and a file left by
        // an earlier one would hide a failed extraction.
        fixtures::TempDir dir;
        c.write(dir, c.file);
        const std::vector<fixtures::Listed> entries = read_in_process(dir / c.file);
        // Has to stop the test, because entries[k] is read below and an archive that did not open
        // gives an empty list.
        ASSERT_EQ(entries.size(), kEntries.size());

        const RunResult l = run(dir, {c.file, "L"});
        EXPECT_EQ(l.exit_code, 0);
        EXPECT_EQ(l.err, "");
        Lines want;
        for (std::uint32_t k = 0; k < kEntries.size(); ++k) {
            // The expected line takes its size from the archive object, so a wrong size there
            // would agree with itself; this ties it to the data that went in.
            EXPECT_EQ(entries[k].size, kEntries[k].data.size());
            want.push_back(line_of(k + 1, entries[k], c.names[k]));
        }
        EXPECT_EQ(l.lines(), want);
        // The comparison above works on split lines, so the newline that ends the last one is
        // looked for in the raw output.
        EXPECT_EQ(l.out.back(), '\n');

        // Exactly the bytes that extraction writes, by number and by name.
        for (std::uint32_t k = 0; k < kEntries.size(); ++k) {
            // Lower-case p here and upper-case P below: both have to be taken as the same command.
            const RunResult p = run(dir, {c.file, "p", "#" + std::to_string(k + 1)});
            EXPECT_EQ(p.exit_code, 0);
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(p.out, text(kEntries[k].data)) << "entry #" << k + 1;
        }
        // Both runs are made for every format, though only one can find the second entry by its
        // name: *2 fits sound\file2 but not SUB\B.DA, and sub\b.da the other way round.
        const RunResult by_name = run(dir, {c.file, "P", "*2"});
        const RunResult by_stored = run(dir, {c.file, "P", "sub\\b.da"});
        // Decided by the names L shows, not by second_written: Duke.GRP is printed by its stored
        // name even though E writes it as duke\file2.
        const bool numbered_names = c.names[0].find("file1") != std::string::npos;
        EXPECT_EQ((numbered_names ? by_name : by_stored).out, text(kEntries[1].data));
        const RunResult e = run(dir, {c.file, "E", "*"});
        // E ends with 1 here although nothing went wrong, so the exit code does not tell success;
        // the extracted file below does.
        EXPECT_EQ(e.exit_code, 1);
        std::string path = c.second_written.empty() ? c.names[1] : c.second_written;
        // Turns the listed name into the path E writes: sound\file2 becomes SOUND/FILE2 and
        // SUB\B.DA becomes SUB/B.DA. The cast to unsigned char is needed because toupper is
        // undefined for negative values.
        for (char& ch : path)
            ch = ch == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(fixtures::read_text(dir / path), text(kEntries[1].data)) << "E wrote " << path;
    }
}

TEST(PlainCommands, ListPrintsOnlyTheEntriesThatMatchAndReportsNamesThatMatchNothing) {
    fixtures::TempDir dir;
    write_one(dir, "pwad.wad", fixtures::build_pwad(kEntries));
    const std::vector<fixtures::Listed> entries = read_in_process(dir / "pwad.wad");

    // The patterns are given in the opposite order to the entries: the listing follows the
    // archive, not the command line.
    const RunResult some = run(dir, {"pwad.wad", "l", "*.lmp", "a.txt"});
    EXPECT_EQ(some.exit_code, 0);
    EXPECT_EQ(some.lines(), (Lines{line_of(1, entries[0], "A.TXT"), line_of(3, entries[2], "C.LMP")}));

    // SUB matches nothing although SUB\B.DA exists, since a word has to match the whole name. One
    // word without a match is enough for exit code 1, while the entries that did match are still
    // listed.
    const RunResult none = run(dir, {"pwad.wad", "L", "*.lmp", "nothing*", "SUB"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.lines(), (Lines{line_of(3, entries[2], "C.LMP")}));
    // One line for each word that found nothing, in the order they were typed.
    EXPECT_EQ(none.err,
              "tovrak: pwad.wad: no entry matches 'nothing*'\ntovrak: pwad.wad: no entry matches 'SUB'\n");
}

// '#N' picks entry N for L and X as it does for P, R, D and N; an entry named '#2' is reached by a pattern.
TEST(PlainCommands, ListAndUnpackTakeNumbersAsTheOtherCommandsDo) {
    fixtures::TempDir dir;
    std::vector<Entry> entries = kEntries;
    // Entry 4 now bears the name that is also the number of entry 2, so the two readings of #2
    // give different lines.
    entries[3].name = "#2";
    write_one(dir, "pwad.wad", fixtures::build_pwad(entries));
    const std::vector<fixtures::Listed> listed = read_in_process(dir / "pwad.wad");

    // Numbers and patterns may be mixed. #2 has to give SUB\B.DA and not the entry named #2, and
    // the bad #9 must not keep the others from being listed.
    const RunResult l = run(dir, {"pwad.wad", "L", "#2", "c.*", "#9"});
    EXPECT_EQ(l.exit_code, 1);
    EXPECT_EQ(l.lines(), (Lines{line_of(2, listed[1], "SUB\\B.DA"), line_of(3, listed[2], "C.LMP")}));
    EXPECT_EQ(l.err, "tovrak: pwad.wad: no entry #9: the archive holds 4 entries\n");
    // The star makes the word a pattern, so this time it is the name #2 that matches, at number 4.
    EXPECT_EQ(run(dir, {"pwad.wad", "L", "#2*"}).lines(), (Lines{line_of(4, listed[3], "#2")}));

    // An empty word is a pattern, not a number: it finds an entry whose name is empty.
    entries[0].name = "";
    // Written under a new name, so pwad.wad stays as it was for the X run at the end.
    write_one(dir, "empty.wad", fixtures::build_pwad(entries));
    const RunResult e = run(dir, {"empty.wad", "L", ""});
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(e.lines().size(), 1u);

    // X takes the target directory as its first operand; only the words after it pick entries.
    const RunResult x = run(dir, {"pwad.wad", "X", "out", "#3"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(fixtures::read_bytes(dir / "out/C.LMP"), entries[2].data);
    // The directory of an entry that was not picked must not be created either.
    EXPECT_FALSE(std::filesystem::exists(dir / "out/SUB"));
}

TEST(PlainCommands, ListPrintsEveryOffsetAndSizeInFull) {
    // Pairs on both sides of a change in length, such as 9 and 10 or 99999999 and 100000000, show
    // a digit cut off or a column too narrow. 4000000001 would turn negative as a signed 32-bit
    // number, and 4294967295 is the largest that fits.
    const std::uint32_t values[] = {0,        9,         10,        99,         100,        12345678,
                                    99999999, 100000000, 999999999, 1000000000, 4000000001, 4294967295};
    std::vector<Entry> entries;
    // The entries are built empty; their offsets and sizes are then written over in the directory,
    // so the archive stays small whatever the numbers claim.
    for (std::size_t k = 0; k < std::size(values); ++k) entries.push_back({"N" + std::to_string(k), {}});
    Bytes wad = fixtures::build_pwad(entries);
    // A WAD keeps the offset of its directory at byte 8. Each record there is 16 bytes long:
    // offset, size, then 8 bytes of name.
    const std::size_t dir_at = fixtures::get_le32(wad, 8);
    Lines want;
    for (std::size_t k = 0; k < std::size(values); ++k) {
        // Offset and size from the table, in opposite orders.
        const std::uint32_t off = values[k];
        // Read from the other end of the array: entry 1 gets offset 0 with size 4294967295, and
        // entry 12 gets offset 4294967295 with size 0.
        const std::uint32_t size = values[std::size(values) - 1 - k];
        fixtures::set_le32(wad, dir_at + 16 * k, off);
        fixtures::set_le32(wad, dir_at + 16 * k + 4, size);
        want.push_back(std::to_string(k + 1) + "\t" + std::to_string(off) + "\t" + std::to_string(size) +
                       "\tN" + std::to_string(k));
    }
    fixtures::TempDir dir;
    write_one(dir, "numbers.wad", wad);
    const RunResult l = run(dir, {"numbers.wad", "L"});
    EXPECT_EQ(l.lines(), want);
    // Most of them run past the archive's end: listed all the same, and told once.
    std::size_t damaged = 0;
    // An entry of size 0 does not count as damaged, however far out its offset lies. That leaves
    // out entry 12; the other 11 all end beyond this small file, so the report has to say 10 more.
    for (std::size_t k = 0; k < std::size(values); ++k)
        damaged += values[std::size(values) - 1 - k] != 0 &&
                   std::uint64_t{values[k]} + values[std::size(values) - 1 - k] > wad.size();
    EXPECT_EQ(l.exit_code, 1);
    // The first damaged entry is named and the rest only counted, hence the minus one.
    EXPECT_EQ(l.err, "tovrak: numbers.wad: entry #1 (N0) and " + std::to_string(damaged - 1) +
                         " more run past the end of the archive\n");
}

// Every byte a stored name may hold reaches the listing as one line, and the line finds its entry again.
TEST(PlainCommands, NamesWithControlBytesCodePageBytesAndBackslashesStayOneLineAndFindTheirEntry) {
    // One stored name in its three forms: the bytes in the archive, the text L prints, and the
    // text that has to find it again.
    struct NameCase {
        std::string stored;
        std::string shown;
        std::string typed; // how a user gives it back: as shown, in another case
    };
    // A control byte is shown as one question mark, a byte from 0x80 up as the UTF-8 of its code
    // page character: \x81 becomes \xC3\xBC. Some literals are split because a hex escape takes
    // every hex digit that follows; in one piece, \x81BER would swallow the B and the E.
    const std::vector<NameCase> cases = {
        {"ESC\x1B[31mRED", "ESC?[31mRED", "esc?[31mred"},
        {"TAB\tAND\nLF\rCR", "TAB?AND?LF?CR", "tab?and?lf?cr"},
        {"DEL\x7F\x01", "DEL??", "del??"},
        {"\x81"
         "BER\\\x82T\x82.TXT",
         "\xC3\xBC"
         "BER\\\xC3\xA9T\xC3\xA9.TXT",
         "\xC3\xBC"
         "ber\\\xC3\xA9t\xC3\xA9.txt"},
        {"BOX\\\xC9\xCD\xBB\xFF", "BOX\\\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0",
         "box\\\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0"},
        {"DIR\\SUB\\FILE.DAT", "DIR\\SUB\\FILE.DAT", "dir\\sub\\file.dat"},
    };
    std::vector<Entry> entries;
    // Length and contents differ with k, so printing the wrong entry cannot go unnoticed.
    for (std::size_t k = 0; k < cases.size(); ++k)
        entries.push_back({cases[k].stored, fixtures::filled(60 + k, static_cast<unsigned>(k), 7)});
    fixtures::TempDir dir;
    // A Quake PAK has 56 bytes for a name, where a WAD's 8 would be too few for these.
    write_one(dir, "names.pak", fixtures::build_quake_pak(entries));

    const RunResult l = run(dir, {"names.pak", "L"});
    EXPECT_EQ(l.exit_code, 0);
    const Lines lines = l.lines();
    // A line feed let through from a stored name would add a line and be caught here, before the
    // lines are indexed.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string& line = lines[k];
        // The name is what follows the last tab, so a tab let through from TAB\tAND would cut the
        // name short and fail the comparison.
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), cases[k].shown);
        // Without the cast, the UTF-8 bytes would be negative where char is signed and would pass
        // for control bytes.
        for (char c : line)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t') << "a control byte";
        // The name is typed as it was displayed, question marks included, and still has to reach
        // the entry whose name holds the control bytes.
        const RunResult p = run(dir, {"names.pak", "P", cases[k].typed});
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_EQ(p.out, text(entries[k].data));
        const RunResult one = run(dir, {"names.pak", "L", cases[k].typed});
        // The very same line, number included, and no other: the typed name must not match a
        // second entry.
        EXPECT_EQ(one.lines(), Lines{line});
    }
    // The code page bytes themselves, as a script might pass them, match as well.
    EXPECT_EQ(run(dir, {"names.pak", "P",
                        "\x81"
                        "ber\\\x82t\x82.txt"})
                  .out,
              text(entries[3].data));

    // A default name begins with the archive's base name, the user's own UTF-8: shown and taken as typed.
    // (L names GRP entries by number where their stored names are empty.)
    std::vector<Entry> unnamed = kEntries;
    // With the stored names gone, the names are made from the archive's own file name.
    for (Entry& e : unnamed) e.name.clear();
    write_one(dir, "K\xC3\xA4rt.grp", fixtures::build_grp(unnamed));
    const RunResult grp = run(dir, {"K\xC3\xA4rt.grp", "L", "*1"});
    ASSERT_EQ(grp.lines().size(), 1u);
    // The K is lowered, but the two bytes \xC3\xA4 stay as they are; taken for code page bytes,
    // they would come out as two other characters.
    EXPECT_EQ(grp.lines()[0].substr(grp.lines()[0].rfind('\t') + 1), "k\xC3\xA4rt\\file1");
    EXPECT_EQ(run(dir, {"K\xC3\xA4rt.grp", "P", "K\xC3\xA4RT\\FILE2"}).out, text(kEntries[1].data));
}

// The real WADs: every lump as the WAD's own directory gives it, and each of many lumps of one name by
// its number.
TEST(PlainCommands, RealWadsListEveryLumpAndPrintEachRepeatedThingsByItsNumber) {
    // The expected values are read straight from the WAD's bytes, so the program is checked
    // against the file and not against its own reader.
    for (const char* name : {"freedoom1.wad", "freedoom2.wad", "freedm.wad"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("/usr/share/games/doom/") + name;
        const Bytes wad = fixtures::read_bytes(path);
        // Skipping leaves the whole test, not just this round of the loop: the first WAD that is
        // absent also ends the check of those after it.
        if (wad.empty()) GTEST_SKIP() << path << " is not installed";
        const std::uint32_t count = fixtures::get_le32(wad, 4);
        const std::uint32_t dir_at = fixtures::get_le32(wad, 8);

        fixtures::TempDir dir;
        const RunResult l = run(dir, {path, "L"});
        EXPECT_EQ(l.exit_code, 0);
        const Lines lines = l.lines();
        ASSERT_EQ(lines.size(), count);
        // A fixed number beside the one from the header. It belongs to the installed freedoom2.wad
        // and has to be changed when that file gets more or fewer lumps.
        if (std::string(name) == "freedoom2.wad") {
            EXPECT_EQ(lines.size(), 3649u);
        }
        std::vector<std::uint32_t> things;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = dir_at + 16u * i;
            const char* n = reinterpret_cast<const char*>(wad.data() + at + 8);
            // A name of full 8 characters has no zero after it, so the length has to be limited to
            // 8 or the next record would be read as part of the name.
            const std::string lump(n, ::strnlen(n, 8));
            const std::string want = std::to_string(i + 1) + "\t" +
                                     std::to_string(fixtures::get_le32(wad, at)) + "\t" +
                                     std::to_string(fixtures::get_le32(wad, at + 4)) + "\t" + lump;
            // Stops at the first wrong line, since one shift would otherwise report thousands of
            // them.
            ASSERT_EQ(lines[i], want);
            // Kept as indexes from 0; the number given to P is one higher.
            if (lump == "THINGS") things.push_back(i);
        }
        // With a single THINGS lump, picking by number would prove no more than picking by name.
        ASSERT_GT(things.size(), 1u);
        for (std::uint32_t i : things) {
            const std::size_t at = dir_at + 16u * i;
            const std::uint32_t off = fixtures::get_le32(wad, at);
            const std::uint32_t size = fixtures::get_le32(wad, at + 4);
            const RunResult p = run(dir, {path, "P", "#" + std::to_string(i + 1)});
            EXPECT_EQ(p.exit_code, 0);
            ASSERT_EQ(p.out, std::string(wad.begin() + off, wad.begin() + off + size)) << "THINGS #" << i + 1;
        }
        // By name, P takes the first of them.
        const std::uint32_t first = fixtures::get_le32(wad, dir_at + 16u * things[0]);
        // Size and first ten bytes are compared, as the whole lump was already compared by its
        // number above.
        EXPECT_EQ(run(dir, {path, "P", "things"}).out.size(),
                  fixtures::get_le32(wad, dir_at + 16u * things[0] + 4));
        EXPECT_EQ(run(dir, {path, "P", "things"}).out.substr(0, 10),
                  std::string(wad.begin() + first, wad.begin() + first + 10));
    }
}

TEST(PlainCommands, DamagedEntriesGetOnlyTheBytesHeldAndAreNamedWithExitOne) {
    // Such entries used to be padded with zeros up to their stored size, and P ended with 0.
    fixtures::TempDir dir;
    // HALF has to come first: the bytes from its start to the end of the file are what it is later
    // said to hold.
    Bytes wad = fixtures::build_pwad({{"HALF", fixtures::filled(100, 1, 7)},
                                      {"GONE", fixtures::filled(10, 2, 7)},
                                      {"PAD", fixtures::filled(40, 3, 7)}});
    const std::size_t dir_at = fixtures::get_le32(wad, 8);
    const std::uint32_t half_at = fixtures::get_le32(wad, dir_at);
    // Everything from HALF's first byte to the end of the file, so the other entries' data and the
    // directory are counted in. The words changed below do not alter the file's length, so this
    // stays right.
    const auto held = static_cast<std::uint32_t>(wad.size() - half_at);
    // HALF runs 50 bytes past the end of the archive; GONE starts beyond it.
    fixtures::set_le32(wad, dir_at + 4, held + 50);
    // Only the offset of the second record is changed. GONE keeps its size of 10, which is why 0
    // of 10 bytes is expected.
    fixtures::set_le32(wad, dir_at + 16, static_cast<std::uint32_t>(wad.size() + 1000));
    write_one(dir, "short.wad", wad);
    // A Dune 2 entry whose next offset lies below its own: its size wraps around 32 bits.
    Bytes dune =
        fixtures::build_dune2({{"A.VOC", fixtures::filled(60, 4, 7)}, {"B.VOC", fixtures::filled(60, 5, 7)}});
    // The first word of a Dune 2 archive is the offset of its first entry; sizes are not stored
    // but follow from the next entry's offset.
    const std::uint32_t a_at = fixtures::get_le32(dune, 0);
    // A's size becomes (a_at - 1) - a_at, which is -1, or 4294967295 in 32 bits. B's word is at
    // byte 10: 4 for A's offset and 6 for the name with its zero.
    fixtures::set_le32(dune, 4 + 6, a_at - 1); // B's offset word, after A's and "A.VOC" and its zero
    write_one(dir, "wrap.pak", dune);

    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    };
    // P is expected to write what the file really holds and then say how much is missing. PAD is
    // whole, so listing it alone ends with 0 and no report, although the same archive has two
    // damaged entries.
    const std::vector<Case> cases = {
        {{"short.wad", "P", "half"},
         std::string(wad.begin() + half_at, wad.end()),
         "tovrak: short.wad: entry #1 (HALF) runs past the end of the archive: " + std::to_string(held) +
             " of " + std::to_string(held + 50) + " bytes written\n"},
        {{"short.wad", "P", "#2"},
         "",
         "tovrak: short.wad: entry #2 (GONE) runs past the end of the archive: 0 of 10 bytes written\n"},
        {{"short.wad", "L", "p*"},
         line_of(3, {"PAD", fixtures::get_le32(wad, dir_at + 32), 40}, "PAD") + "\n",
         ""},
        {{"wrap.pak", "P", "a.voc"},
         std::string(dune.begin() + a_at, dune.end()),
         "tovrak: wrap.pak: entry #1 (A.VOC) runs past the end of the archive: " +
             std::to_string(dune.size() - a_at) + " of 4294967295 bytes written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        const RunResult r = run(dir, c.args);
        // A row without an error text is one that succeeds, so the exit code needs no field of its
        // own.
        EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Without a pattern the damaged entries are in the selection: all three are still listed, but
    // now with a report and exit code 1.
    const RunResult l = run(dir, {"short.wad", "L"});
    EXPECT_EQ(l.exit_code, 1);
    EXPECT_EQ(l.lines().size(), 3u);
    EXPECT_EQ(l.err, "tovrak: short.wad: entry #1 (HALF) and 1 more run past the end of the archive\n");

    // E keeps the stored length, as it always has, but says so on a line of its own and counts neither.
    const RunResult e = run(dir, {"short.wad", "E", "HALF", "GONE", "PAD"});
    EXPECT_EQ(e.exit_code, 1);
    const Lines lines = e.lines();
    // HALF gets both lines, Extracted and then a Damaged one, because a file is written for it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Extracted [HALF]"), lines.end()) << e.out;
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Damaged [HALF]: 50 of " + std::to_string(held + 50) + " bytes missing, written as zeros"),
        lines.end())
        << e.out;
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Damaged [GONE]: 10 of 10 bytes missing, written as zeros"),
        lines.end())
        << e.out;
    // Only PAD is counted, although three files were written.
    EXPECT_NE(e.out.find("1 files extracted."), std::string::npos) << e.out;
    // Unlike P, E fills up to the stored size: HALF is the bytes held and then 50 zeros, GONE
    // nothing but 10 zeros.
    Bytes half(wad.begin() + half_at, wad.end());
    half.resize(half.size() + 50, 0);
    EXPECT_EQ(fixtures::read_bytes(dir / "HALF"), half);
    EXPECT_EQ(fixtures::read_bytes(dir / "GONE"), Bytes(10, 0));
}

TEST(PlainCommands, PrintRefusesNumbersOutOfRangeAndNamesThatMatchNothing) {
    fixtures::TempDir dir;
    write_one(dir, "pwad.wad", fixtures::build_pwad(kEntries));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Code 2 is for a wrong command line, code 1 for a request that cannot be met. The 20-digit
    // number is too large even for 64 bits and has to come back as typed, not wrapped into a valid
    // one. #1x is not all digits and so counts as a name. The 300 letters exceed the 255 bytes
    // Linux allows a file name.
    const std::vector<Case> cases = {
        {{"pwad.wad", "P", "#0"}, 1, "tovrak: pwad.wad: no entry #0: the archive holds 4 entries\n"},
        {{"pwad.wad", "P", "#5"}, 1, "tovrak: pwad.wad: no entry #5: the archive holds 4 entries\n"},
        {{"pwad.wad", "P", "#99999999999999999999"},
         1,
         "tovrak: pwad.wad: no entry #99999999999999999999: the archive holds 4 entries\n"},
        {{"pwad.wad", "P", "nothing"}, 1, "tovrak: pwad.wad: no entry matches 'nothing'\n"},
        {{"pwad.wad", "P", "#1x"}, 1, "tovrak: pwad.wad: no entry matches '#1x'\n"},
        {{"pwad.wad", "P"}, 2, "tovrak: pwad.wad: P needs an entry name or #number (see tovrak --help)\n"},
        {{"pwad.wad", "P", "#1", "#2"},
         2,
         "tovrak: pwad.wad: P takes one entry name or #number, not 2 (see tovrak --help)\n"},
        // A usage error is told before the archive is looked at.
        {{"missing.wad", "P"},
         2,
         "tovrak: missing.wad: P needs an entry name or #number (see tovrak --help)\n"},
        {{"missing.wad", "P", "#1"}, 1, "tovrak: missing.wad: No such file or directory\n"},
        {{"missing.wad", "L"}, 1, "tovrak: missing.wad: No such file or directory\n"},
        {{".", "L"}, 1, "tovrak: .: Is a directory\n"},
        {{std::string(300, 'x'), "L"}, 1, "tovrak: " + std::string(300, 'x') + ": File name too long\n"},
        {{"notes.txt", "L"}, 1, "tovrak: notes.txt: not a known archive format\n"},
        {{"notes.txt", "p", "#1"}, 1, "tovrak: notes.txt: not a known archive format\n"},
    };
    // This file exists and can be read, so the report has to be about its format and not about
    // opening it.
    write_one(dir, "notes.txt", fixtures::bytes_of(std::string(200, 'n')));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.out, "") << "no banner, nothing on standard output";
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(PlainCommands, TruncatedDirectoryListsWhatCanBeReadAndSaysWhatCannot) {
    fixtures::TempDir dir;
    // A WAD whose directory is cut inside its last entry.
    Bytes wad = fixtures::build_pwad(kEntries);
    // The directory is at the end of the file and its records are 16 bytes long, so the last one
    // keeps 11 bytes and the three before it stay whole.
    wad.resize(wad.size() - 5);
    write_one(dir, "cut.wad", wad);
    const RunResult l = run(dir, {"cut.wad", "L"});
    EXPECT_EQ(l.exit_code, 1);
    EXPECT_EQ(l.lines().size(), 3u);
    EXPECT_EQ(l.err, "tovrak: cut.wad: directory holds 3 of 4 entries\n");
    // Number 4 does exist in the header's count, so the reason the archive holds only 3 is added
    // to the usual report.
    const RunResult last = run(dir, {"cut.wad", "P", "#4"});
    EXPECT_EQ(last.exit_code, 1);
    EXPECT_EQ(last.err,
              "tovrak: cut.wad: no entry #4: the archive holds 3 entries; directory holds 3 of 4 entries\n");
    EXPECT_EQ(run(dir, {"cut.wad", "P", "#2"}).out, text(kEntries[1].data));

    // An LGP entry whose data record lies past the end: the entries around it are still listed.
    Bytes lgp = fixtures::build_lgp(kEntries);
    // The offset word of the second record: 16 bytes come before the table, a record is 27 bytes
    // long and begins with a 20-byte name, which makes byte 63.
    fixtures::set_le32(lgp, 16 + 27 + 20, static_cast<std::uint32_t>(lgp.size() + 10));
    write_one(dir, "hole.lgp", lgp);
    const RunResult h = run(dir, {"hole.lgp", "L"});
    EXPECT_EQ(h.exit_code, 1);
    ASSERT_EQ(h.lines().size(), 3u);
    // The entry that cannot be read keeps its number, so C.LMP is still 3 in the second line and
    // can be asked for by it.
    EXPECT_EQ(h.lines()[1].substr(0, 2), "3\t");
    EXPECT_EQ(h.err, "tovrak: hole.lgp: entry #2 cannot be read\n");
    EXPECT_EQ(run(dir, {"hole.lgp", "P", "#2"}).err, "tovrak: hole.lgp: entry #2 cannot be read\n");
    EXPECT_EQ(run(dir, {"hole.lgp", "P", "c.lmp"}).out, text(kEntries[2].data));
    // The name of entry 2 cannot be compared, so it might have been the one meant; the report
    // therefore mentions it after the failed match.
    EXPECT_EQ(run(dir, {"hole.lgp", "P", "sub*"}).err,
              "tovrak: hole.lgp: no entry matches 'sub*'; entry #2 cannot be read\n");
}

TEST(PlainCommands, ClosedPipeEndsQuietly) {
    fixtures::TempDir dir;
    std::vector<Entry> many;
    // The listing has to be longer than a pipe holds, 64 KiB by default on Linux, or L would be
    // done before head goes away. 20000 lines come to some 300,000 bytes, and BIG below serves the
    // same end for P with 4 MiB.
    for (int i = 0; i < 20000; ++i) many.push_back({"L" + std::to_string(i), {}});
    many.push_back({"BIG", fixtures::filled(4 << 20, 5, 7)});
    write_one(dir, "many.wad", fixtures::build_pwad(many));
    for (const char* cmd : {"$T many.wad L | head -n 1", "$T many.wad P big | head -c 10 >/dev/null"}) {
        SCOPED_TRACE(cmd);
        // PIPESTATUS[0] is the program's own exit code, where $? would be head's. It has to be
        // read right after the pipeline, as the next command replaces it. Death by SIGPIPE would
        // show as 141. Echoing to standard error puts it beside any message the program prints.
        const RunResult r = shell(dir, std::string(cmd) + "; echo \"status ${PIPESTATUS[0]}\" >&2");
        EXPECT_EQ(r.err, "status 1\n") << "no message, exit code 1";
    }
}

TEST(PlainCommands, PrintGoesToFilesAppendedFilesAndPipesAlike) {
    fixtures::TempDir dir;
    const Bytes big = fixtures::filled(3 << 20, 9, 7);
    // HEAD comes first so that BIG does not sit at the start of the data, and its offset has to be
    // honoured for each kind of output.
    write_one(dir, "big.wad", fixtures::build_pwad({{"HEAD", fixtures::filled(5, 1, 7)}, {"BIG", big}}));
    // The commands are joined by &&, so ok is printed only if each one succeeded; for the piped
    // one that is cat's exit code. What was in out.bin before has to survive the append.
    const RunResult r =
        shell(dir, "printf 'kept:' > out.bin && $T big.wad P big >> out.bin && $T big.wad P big > new.bin "
                   "&& $T big.wad P '#2' | cat > piped.bin && $T big.wad P big > /dev/null && echo ok");
    EXPECT_EQ(r.out, "ok\n") << r.err;
    EXPECT_EQ(fixtures::read_text(dir / "out.bin"), "kept:" + text(big));
    EXPECT_EQ(fixtures::read_text(dir / "new.bin"), text(big));
    EXPECT_EQ(fixtures::read_text(dir / "piped.bin"), text(big));
}

TEST(PlainCommands, AFailedWriteIsReportedAndEndsWithOne) {
    fixtures::TempDir dir;
    write_one(dir, "pwad.wad", fixtures::build_pwad(kEntries));
    // Each write to /dev/full fails with no space left. Output as short as the help text may sit
    // in a buffer until the very end, so the last flush has to be checked as well.
    const RunResult r =
        shell(dir, "$T pwad.wad L > /dev/full; echo \"L $?\"; $T pwad.wad P '#2' > /dev/full; echo \"P $?\";"
                   "$T --help > /dev/full; echo \"help $?\"");
    EXPECT_EQ(r.out, "L 1\nP 1\nhelp 1\n");
    // Each report says what could not be written; for --help there is no archive to name.
    EXPECT_EQ(r.err, "tovrak: pwad.wad: cannot write the listing: No space left on device\n"
                     "tovrak: pwad.wad: cannot write entry #2: No space left on device\n"
                     "tovrak: cannot write to standard output: No space left on device\n");
}

TEST(PlainCommands, PrintRefusesToWriteIntoTheArchiveItReads) {
    fixtures::TempDir dir;
    const Bytes wad = fixtures::build_pwad(kEntries);
    write_one(dir, "pwad.wad", wad);
    const fixtures::RollArchive roll = fixtures::build_roll(kEntries);
    write_one(dir, "City.idx", roll.index);
    write_one(dir, "City.img", roll.data);
    // The link's target is relative and resolves within the temporary directory. Comparing path
    // names would not show that the two are one file.
    ASSERT_EQ(::symlink("pwad.wad", (dir / "link.wad").c_str()), 0);
    // Opened for reading and writing, the archive is not cut short by the shell, so only the program can
    // keep its bytes; the same through another of its names, and for a data file kept beside the index.
    const RunResult r = shell(dir, "$T pwad.wad P '#2' 1<> pwad.wad; echo \"a $?\"; "
                                   "$T link.wad P sub* 1<> pwad.wad; echo \"b $?\"; "
                                   "$T City.idx P '#1' 1<> City.img; echo \"c $?\"");
    EXPECT_EQ(r.out, "a 1\nb 1\nc 1\n");
    EXPECT_EQ(r.err, "tovrak: pwad.wad: the output is the archive being read; nothing written\n"
                     "tovrak: link.wad: the output is the archive being read; nothing written\n"
                     "tovrak: City.idx: the output is the archive being read; nothing written\n");
    // The refusal has to come before the first byte is written, which only the unchanged files can
    // prove.
    EXPECT_EQ(fixtures::read_bytes(dir / "pwad.wad"), wad);
    EXPECT_EQ(fixtures::read_bytes(dir / "City.img"), roll.data);
}

TEST(PlainCommands, PrintRefusesATerminal) {
    fixtures::TempDir dir;
    write_one(dir, "pwad.wad", fixtures::build_pwad(kEntries));
    // Standard output has to be a real terminal here, so a pseudoterminal is opened and the
    // program started by hand. O_NOCTTY keeps it from becoming the test's own controlling
    // terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The other side can be opened only after both grantpt and unlockpt.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied at once, since ptsname returns a buffer that a later call may overwrite.
    const std::string slave = ::ptsname(master);
    int err[2];
    // Standard error gets a pipe, apart from the terminal, so the message can be read alone.
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so it does not run the test program's exit handlers or flush its
    // buffers a second time. 126 and 127 mark a failed set-up or exec and cannot be taken for the
    // expected 2.
    if (pid == 0) {
        const int tty = ::open(slave.c_str(), O_RDWR);
        // The archive is passed by its bare name, so the child has to change into its directory
        // first.
        if (tty < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::dup2(tty, 1);
        ::dup2(err[1], 2);
        ::execl(TOVRAK_BINARY, TOVRAK_BINARY, "pwad.wad", "P", "#2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    std::string said;
    char buf[512];
    // Reading ends once no one holds the write end open, which is why the parent closed its own
    // copy first. The pipe is emptied before waiting, so a child with much to say cannot block on
    // it.
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    // The terminal's master side is closed only after the child has ended; closed earlier, it
    // would hang up the terminal under the running program.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(
        said,
        "tovrak: pwad.wad: P writes an entry's bytes: send them to a file or a pipe, not to the terminal\n");
}

TEST(GnuOptions, HelpAndVersionAsTheFirstWordOnly) {
    fixtures::TempDir dir;
    for (const char* word : {"--help", "-h"}) {
        const RunResult r = run(dir, {word});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        const Lines lines = r.lines();
        // Has to stop the test, as the first and last lines are read next.
        ASSERT_GT(lines.size(), 20u);
        EXPECT_EQ(lines[0], "Usage: tovrak ARCHIVE [COMMAND [OPERAND]...]");
        EXPECT_EQ(lines.back(), "Full documentation: man tovrak");
        for (const std::string& l : lines) EXPECT_LE(l.size(), 80u) << l;
        // The space after each command is part of what is looked for: without it, the line of ED
        // would pass for the one of E.
        for (const char* cmd : {"  C ", "  GL ", "  E ", "  ED ", "  EF ", "  L ", "  P "}) {
            bool listed = false;
            // rfind from position 0 can match only at the start of the line, so a command
            // mentioned within a description does not count.
            for (const std::string& l : lines) listed = listed || l.rfind(cmd, 0) == 0;
            EXPECT_TRUE(listed) << cmd;
        }
    }
    // A word after --version is ignored and not reported.
    const RunResult v = run(dir, {"--version", "whatever"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, "tovrak 0.2\nCopyright (c) the Tovrak team; MIT License, with no warranty.\n");

    // After the archive, --help is a command word like any other; an archive of that name is ./--help.
    write_one(dir, "--help", fixtures::build_pwad(kEntries));
    // The file is reached through ./ because the bare word is taken as the option. Behind it,
    // --help is an unknown command, with its own exit code 201 and its message on standard output.
    const RunResult later = run(dir, {"./--help", "--help"});
    EXPECT_EQ(later.exit_code, 201);
    EXPECT_NE(later.out.find("That parameter is not implemented yet."), std::string::npos);
    EXPECT_EQ(run(dir, {"./--help", "L"}).lines().size(), kEntries.size());
    // An archive named --help does exist in this directory, and the first word is still read as
    // the option.
    EXPECT_EQ(run(dir, {"--help", "L"}).lines()[0], "Usage: tovrak ARCHIVE [COMMAND [OPERAND]...]");
}

} // namespace
