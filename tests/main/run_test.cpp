// The run sequence, the usage screen and the command words, as a user meets them: the real binary, its
// exit code and its transcript.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::RunOptions;
using fixtures::RunResult;
using Lines = std::vector<std::string>;

// The banner is the first row expected of a run: opening() starts with it for runs that name an
// archive, and the usage screen test uses it directly.
const std::string kBanner = "-TovRak by the Tovrak team-";

// A hang or a death by signal fails the calling test here, so the tests judge exit code and rows
// alone. The checks are EXPECT because gtest's ASSERT macros return without a value and cannot
// stand in a function that returns one.
RunResult run(const std::vector<std::string>& args, const RunOptions& opt = {}) {
    RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    return r;
}

// How a line of text shows on the 80-column screen: cut into rows of 80; a text that fills its last row
// leaves the cursor on the next one, so the line end then makes an empty row.
Lines screen_rows(const std::string& text) {
    Lines rows;
    for (std::size_t at = 0; at < text.size(); at += 80) rows.push_back(text.substr(at, 80));
    // 81 characters give rows of 80 and 1; exactly 80 give one full row and an empty one; an empty
    // text gives a single empty row, since the loop above adds nothing for it.
    if (text.empty() || text.size() % 80 == 0) rows.emplace_back();
    return rows;
}

// An empty part adds no row, which lets a case without a message of its own pass {} as its reason.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The words around the path count towards the wrap: they take 10 characters, so a path of 70 fills
// the row and brings an empty one after it.
Lines opening(const std::string& path) { return concat({{kBanner}, screen_rows("Opening [" + path + "]")}); }

// A small PWAD (or IWAD) of three entries; returns its full path.
std::string wad_with(const fixtures::TempDir& dir, const std::string& name, const char* magic = "PWAD") {
    // The name may carry directories, but they must exist already; the returned path has the
    // temporary directory in front, so tests that need a short or relative path pass the bare name
    // and set cwd instead.
    const std::string path = dir / name;
    EXPECT_TRUE(fixtures::write_file(
        path, fixtures::build_pwad(
                  {{"E1M1", fixtures::Bytes(40, 'm')}, {"DEMO1", fixtures::Bytes(10, 'd')}, {"ENDOOM", {}}},
                  magic)));
    return path;
}

TEST(UsageScreen, NoArgumentShowsTheBannerAndTheFramedUsageScreen) {
    const RunResult r = run({});
    EXPECT_EQ(r.exit_code, 1);
    const char* formats[] = {"LGP (FF7)",        "PAK (Quake)",   "WAD2 (id)b",       "IWAD (id)a",
                             "PWAD (id)a",       "GRP (Duke3D)a", "LBX (Gainax)",     "VOL (Megatech)",
                             "WTN (Moorhuhn2)b", "PAK (Dune 2)b", "DAT (Moorhuhn3)b", "swn (Swine)a",
                             "idx (RollCage)b"};
    // The transcript drops the blanks at the end of each row.
    Lines expected = {
        kBanner,
        " ╔═══════════════╗",
        " ║ Tovrak v 0.2  ║",
        " ╟┬──────────────╨──────╖",
        " ║│ Supported formats:  ║",
    };
    // Names are padded to 19 columns to keep the frame straight: "LGP (FF7)" has 9 characters and
    // gets 10 blanks. A name longer than 19 would wrap the unsigned subtraction to a huge count.
    // The first row alone closes with a corner piece, where the inner frame begins.
    for (int k = 0; k < 13; ++k) {
        const std::string name = formats[k];
        expected.push_back(" ║├ " + name + std::string(19 - name.size(), ' ') + (k == 0 ? "┌║" : "├║"));
    }
    const Lines tail = {
        " ║└────────────────────┘║",
        " ║ by the Tovrak team   ║",
        " ╚══════════════════════╝",
        " Usage: TOVRAK bigfile [params]",
        "Possible parameters:",
        " C                           - checks and returns filetype",
        " GL textfile [ext1] [ext2].. - write list of files into textfile.",
        "       if extensions defined, only those defined are written",
        " E file1 [file2]..           - extracts file(s)",
        " ED path file1 [file2]..     - same as E, but extracts files to Path",
        " EF textfile                 - read textfile for list and extract files",
        "Example: TovRak char.lgp E ahib.rsd akff.tex",
        "         extracts two files from char.lgp",
        "Filename can be also a wildcard, like *.p, or *bc, or abc*",
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(r.lines(), expected);
    // 5 rows up to the heading, 13 formats and 14 rows of tail make the 32.
    ASSERT_EQ(r.lines().size(), 32u); // the banner and the 31 lines of the screen
}

TEST(RunSequence, ArchiveThatDoesNotOpenEndsWithUnknownFileTypeWhateverTheCommand) {
    fixtures::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "adir.wad").c_str(), 0755), 0);
    ASSERT_TRUE(fixtures::write_file(dir / "short.wad", fixtures::Bytes(55, 'P')));
    ASSERT_TRUE(fixtures::write_file(dir / "junk.bin", fixtures::Bytes(100, 0)));
    // One character past the longest path that is served; the opening line still shows it whole,
    // cut into rows.
    const std::string too_long = std::string(200, 'd') + "/" + std::string(55, 'f'); // 256 characters

    struct Case {
        std::string path;
        // Comes between the opening line and the closing message; junk.bin has none, as its 100
        // zero bytes can be read but match no format.
        Lines reason; // Open's own message, if it gives one
    } cases[] = {
        {"missing.wad", {"Open: could not open file"}},
        {"no/such/dir/x.wad", {"Open: could not open file"}},
        {"adir.wad", {"Open: could not open file"}},
        {"short.wad", {"Error reading head !"}},
        {"junk.bin", {}},
        {too_long, {"Open: filename too long"}},
    };
    // Several of these end otherwise on a good archive: no word starts the browser, while NOSUCH
    // and the 300-character word give 201. Here all must give 0, so a failed open has to be
    // settled before the words are looked at.
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"V"},
        {"C"},
        {"E", "E1M1"},
        {"GL", "list.txt"},
        {"EF", "list.txt"},
        {"NOSUCH"},
        {"C", std::string(300, 'w')},
    };
    for (const Case& c : cases) {
        for (const auto& command : commands) {
            SCOPED_TRACE(c.path.substr(0, 40) + " " + (command.empty() ? "" : command[0]));
            std::vector<std::string> args = {c.path};
            args.insert(args.end(), command.begin(), command.end());
            // Running inside the temporary directory makes the relative archive names resolve
            // there, and list.txt too, which the checks after the loops look for.
            const RunResult r = run(args, {.cwd = dir.path()});
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.lines(), concat({opening(c.path), c.reason, {"Unknown file type !"}}));
        }
    }
    // Nothing was made on disk.
    EXPECT_NE(::access((dir / "list.txt").c_str(), F_OK), 0);
    EXPECT_NE(::access((dir / "E1M1").c_str(), F_OK), 0);
}

TEST(RunSequence, UnreadableArchiveEndsWithUnknownFileType) {
    fixtures::TempDir dir;
    wad_with(dir, "locked.wad");
    ASSERT_EQ(::chmod((dir / "locked.wad").c_str(), 0), 0);
    // Root reads any file: run as nobody then, where nobody can reach the binary.
    const RunResult r = run({"locked.wad", "C"}, {.cwd = dir.path(), .as_nobody = true});
    // Must come before the expectations: 127 with no output is taken to mean the program never
    // started, which says nothing about how it treats a locked archive.
    if (r.exit_code == 127 && r.out.empty()) GTEST_SKIP() << "the binary cannot be run as nobody here";
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.lines(),
              concat({opening("locked.wad"), {"Open: could not open file", "Unknown file type !"}}));
}

TEST(RunSequence, ArchivePathIsOpenedAndShownExactlyAsTyped) {
    fixtures::TempDir dir;
    std::string deep;
    // Each level adds 50 characters, so four rounds reach 200. Every level is made before the
    // next, because mkdir does not create missing parents.
    while (deep.size() < 200) {
        deep += std::string(49, 'd') + "/";
        ASSERT_EQ(::mkdir((dir / deep).c_str(), 0755), 0);
    }
    // 200 characters of directories, 51 of 'f' and 4 of extension make 255, while no single name
    // in the path grows too long for the file system.
    const std::string p255 = deep + std::string(251 - deep.size(), 'f') + ".WaD";
    ASSERT_EQ(p255.size(), 255u);
    wad_with(dir, p255);
    wad_with(dir, "MiXed.Wad");
    struct Case {
        std::string path;
        // 4 is the code C gives for a PWAD; 0 means the file was not opened, which for the last
        // two names relies on a case-sensitive file system.
        int expected;
        // clang-format off
    } cases[] = {
        {p255, 4},
        {"MiXed.Wad", 4},
        {"./MiXed.Wad", 4},
        {"mixed.wad", 0}, // never upper- or lower-cased
        {"MIXED.WAD", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 60));
        const RunResult r = run({c.path, "C"}, {.cwd = dir.path()});
        EXPECT_EQ(r.exit_code, c.expected);
        const Lines head = opening(c.path);
        const Lines lines = r.lines();
        // Guards the iterator arithmetic below, which would run past the end of a shorter
        // transcript. Just the head is compared, since the names that do not open add further
        // rows.
        ASSERT_GE(lines.size(), head.size());
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    }
}

TEST(RunSequence, NamesWithHighOrControlBytesNeitherCrashNorReachTheTerminalRaw) {
    fixtures::TempDir dir;
    // A \x escape takes in every hex digit that follows, so a new name needs a non-hex character,
    // another escape or the end of the literal right after one.
    const std::string names[] = {"caf\xE9.wad", "\x82t\xE9.wad", "esc\x1b[2Jx.wad", "tab\there.wad",
                                 "bell\a.wad",  "cr\rx.wad",     "nl\nx.wad",       "\x7f\x01\x1f.wad"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        wad_with(dir, name);
        const RunResult found = run({name, "C"}, {.cwd = dir.path()});
        EXPECT_EQ(found.exit_code, 4);
        // The extra "x" names a file that does not exist, so the odd bytes also pass through the
        // path that reports a failed open.
        const RunResult missing = run({name + "x", "C"}, {.cwd = dir.path()});
        EXPECT_EQ(missing.exit_code, 0);
        ASSERT_FALSE(missing.lines().empty());
        EXPECT_EQ(missing.lines().back(), "Unknown file type !");
        for (const RunResult* r : {&found, &missing}) {
            for (const char ch : r->out) {
                // Plain char may be signed: a UTF-8 byte such as 0xE2 would then read as -30 and
                // fail the test against 0x20. Escape, tab, bell and carriage return all lie below
                // 0x20 and are caught.
                const auto b = static_cast<unsigned char>(ch);
                EXPECT_TRUE((b >= 0x20 && b != 0x7f) || b == '\n') << "raw byte " << static_cast<int>(b);
            }
        }
    }
}

TEST(Commands, VAndCEndWithTheirCodesAndPrintNothing) {
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    const std::string iwad = wad_with(dir, "doom.wad", "IWAD");
    struct Case {
        std::string archive;
        // The first word is the command, in either case; the others must change neither the code
        // nor the output.
        std::vector<std::string> words;
        int expected;
    } cases[] = {
        {pwad, {"V"}, 2},
        {pwad, {"v"}, 2},
        {pwad, {"V", "more", "*", "words"}, 2},
        {pwad, {"C"}, 4},
        {pwad, {"c", "E1M1", "*x"}, 4},
        {iwad, {"C"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.archive);
        std::vector<std::string> args = {c.archive};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_code, c.expected);
        // Equality with the opening rows alone is what proves that the command printed nothing.
        EXPECT_EQ(r.lines(), opening(c.archive));
    }
}

TEST(Commands, CReportsTheFormatOfEverySampleArchive) {
    // The codes follow the order of the format list on the usage screen, counted from 0.
    const struct {
        const char* file;
        int type;
        // clang-format off
    } samples[] = {
        {"sample.lgp", 0}, {"quake.pak", 1}, {"sample.wad2", 2}, {"sample-iwad.wad", 3}, {"sample.wad", 4},
        {"sample.grp", 5}, {"sample.lbx", 6}, {"sample.vol", 7},  {"sample.wtn", 8},      {"dune2.pak", 9},
        {"sample.dat", 10}, {"sample.swn", 11}, {"sample.idx", 12},
    };
    // clang-format on
    for (const auto& s : samples) {
        SCOPED_TRACE(s.file);
        const std::string path = std::string(TOVRAK_SAMPLES) + "/" + s.file;
        const RunResult r = run({path, "C"});
        EXPECT_EQ(r.exit_code, s.type);
        // Needed beside the exit code, because LGP's 0 is also the code of an archive that did not
        // open; that run would show "Unknown file type !" as well.
        EXPECT_EQ(r.lines(), opening(path));
    }
}

TEST(Commands, AWordThatIsNoCommandEndsWith201) {
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    // Covers longer words that begin with a command letter, the empty word, and a C with a blank
    // on either side, which must not be trimmed into a command.
    for (const char* word : {"EX", "GLS", "ex", "Z", "VV", "CE", "E1", "", " C", "C "}) {
        SCOPED_TRACE(std::string("[") + word + "]");
        const RunResult r = run({pwad, word, "E1M1"});
        EXPECT_EQ(r.exit_code, 201);
        EXPECT_EQ(r.lines(), concat({opening(pwad), {"That parameter is not implemented yet."}}));
    }
}

TEST(Arguments, WordsUpTo255CharactersAreServedWholeAndLongerOnesRefused) {
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    // Served: the word reaches the command whole (C ignores it, so the format comes back).
    RunResult r = run({pwad, "C", std::string(255, 'n')});
    EXPECT_EQ(r.exit_code, 4);
    // As the command itself, a word of 255 letters must not be cut down to "C": it counts as an
    // unknown command.
    r = run({pwad, std::string(255, 'c')});
    EXPECT_EQ(r.exit_code, 201);

    r = run({pwad, "C", std::string(256, 'n')});
    EXPECT_EQ(r.exit_code, 201);
    // The message quotes the first 20 characters of the word, which keeps it at 68 columns and so
    // on one row.
    EXPECT_EQ(r.lines(),
              concat({opening(pwad),
                      {"Parameter too long (at most 255 characters): " + std::string(20, 'n') + "..."}}));
}

TEST(Arguments, CommandLinesOfUpTo203WordsAreServedAndLongerOnesRefused) {
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    // The archive path counts as one of the 203 words; the loop fills up with w2 to w202.
    std::vector<std::string> args = {pwad, "C"};
    while (args.size() < 203) args.push_back("w" + std::to_string(args.size()));
    RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 4);
    args.push_back("one-more");
    r = run(args);
    EXPECT_EQ(r.exit_code, 201);
    EXPECT_EQ(r.lines(), concat({opening(pwad), {"Too many parameters: at most 203 are served."}}));
}

TEST(RunSequence, ArchiveAloneRunsTheBrowserAndEndsWithTheClosingLines) {
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    const RunResult r = run({pwad});
    EXPECT_EQ(r.exit_code, 1);
    const Lines lines = r.lines();
    // The head takes 3 rows if the path fits on one, and the closing lines take 3; what the
    // browser shows between them is not compared.
    ASSERT_GE(lines.size(), 6u);
    const Lines head = concat({opening(pwad), {" 3 files"}});
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"Closing vesk file", "Everything went fine.", "[=TovRak by (the Tovrak team)=]"}));
}

TEST(RunSequence, WhatFollowsADirectoryCutToWhatFitsStartsALineOfItsOwn) {
    // The message left the cursor in column 80, so GL showed "W" / "riting list of files" and the browser's
    // " N files" lost its start.
    fixtures::TempDir dir;
    fixtures::Bytes wad =
        fixtures::build_pwad({{"E1M1", fixtures::Bytes(40, 'm')}, {"DEMO1", fixtures::Bytes(10, 'd')}});
    // Offset 4 of a WAD header holds the number of entries. Raising it to 100 over a directory of
    // two makes Open serve what is there and say so.
    fixtures::set_le32(wad, 4, 100);
    const std::string path = dir / "cut.wad";
    ASSERT_TRUE(fixtures::write_file(path, wad));
    const std::string cut = "Open: directory holds 2 of 100 entries";
    RunResult r = run({path, "GL", dir / "list.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.lines(),
              concat({opening(path), {cut, "Writing list of files    All", "Files count: 2", "||"}}));
    r = run({path});
    EXPECT_EQ(r.exit_code, 1);
    // Index 3 follows the banner, the opening line and the cut message, so it counts on a path
    // short enough for the opening line to take one row.
    ASSERT_GE(r.lines().size(), 4u);
    EXPECT_EQ(r.lines()[3], " 2 files");
}

TEST(RunSequence, ABrowserWithItsInputClosedEndsAsOnEsc) {
    // The signal pipe took descriptor 0, and the browser waited on it forever.
    fixtures::TempDir dir;
    const std::string pwad = wad_with(dir, "game.wad");
    RunOptions opt;
    opt.close_stdin = true;
    // Turns an endless wait into a failure, through the timeout check in run().
    opt.timeout_seconds = 10;
    const RunResult r = run({pwad}, opt);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "[=TovRak by (the Tovrak team)=]");
}

} // namespace
