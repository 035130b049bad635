// The E, ED and EF commands, run as the user runs them: exit codes, transcript lines, the files made.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;
using fixtures::Entry;
using fixtures::read_bytes;
using fixtures::tree;

bool has_line(const fixtures::RunResult& r, const std::string& line) {
    const std::vector<std::string> lines = r.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Whether the transcript holds a text, also one broken across rows: blanks and line ends are left out of
// both, as the rows lose their trailing blanks.
bool shows(const fixtures::RunResult& r, const std::string& text) {
    auto squeeze = [](const std::string& s) {
        std::string t;
        for (char c : s) {
            if (c != ' ' && c != '\n') t += c;
        }
        return t;
    };
    return squeeze(r.out).find(squeeze(text)) != std::string::npos;
}

std::string last_line(const fixtures::RunResult& r) {
    const std::vector<std::string> lines = r.lines();
    return lines.empty() ? std::string() : lines.back();
}

// A scratch directory: the archive at its top, a working directory "work" below it.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        work_ = root_ + "/work";
        ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string p = root_ + "/" + name;
        EXPECT_TRUE(fixtures::write_file(p, bytes)) << p;
        return p;
    }
    std::string write_text(const std::string& name, const std::string& text) {
        return write(name, fixtures::bytes_of(text));
    }

    fixtures::RunResult run(const std::vector<std::string>& args, const std::string& cwd = {}) {
        fixtures::RunOptions opt;
        opt.cwd = cwd.empty() ? work_ : cwd;
        fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, args, opt);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        return r;
    }

    fixtures::TempDir dir_;
    const std::string root_ = dir_.path();
    std::string work_;
};

// Entries with directories, blanks, mixed case and a duplicate name; Quake PAK keeps 56-character names.
const std::vector<Entry>& pak_entries() {
    // clang-format off
    static const std::vector<Entry> e = {
        {"ahib.rsd", fixtures::filled(45000, 31 * (1), 7, 8)},     {"akff.tex", fixtures::filled(20000, 31 * (2), 7, 8)},
        {"gfx/title scr.pcx", fixtures::filled(3, 31 * (3), 7, 8)}, {"dup.bin", fixtures::filled(100, 31 * (4), 7, 8)},
        {"sound\\a\\x.wav", fixtures::filled(0, 31 * (5), 7, 8)},   {"dup.bin", fixtures::filled(200, 31 * (6), 7, 8)},
    };
    // clang-format on
    return e;
}

TEST_F(CommandTest, ExtractWritesTheNamedEntriesUnderUpperCasedNames) {
    const std::string pak = write("T.PAK", fixtures::build_quake_pak(pak_entries()));
    const fixtures::RunResult r = run({pak, "E", "ahib.rsd", "gfx/title scr.pcx", "nothere"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(last_line(r).substr(last_line(r).find_last_of('|') + 1), "2 files extracted.");
    EXPECT_TRUE(has_line(r, "Extracted [AHIB.RSD]"));
    EXPECT_EQ(tree(work_), (std::set<std::string>{"AHIB.RSD", "GFX", "GFX/TITLE_SCR.PCX"}));
    EXPECT_EQ(read_bytes(work_ + "/AHIB.RSD"), pak_entries()[0].data);
    EXPECT_EQ(read_bytes(work_ + "/GFX/TITLE_SCR.PCX"), pak_entries()[2].data);
}

TEST_F(CommandTest, ExtractStopsAtTheFirstOfTwoEntriesUnlessAPatternHasAStar) {
    const std::string pak = write("T.PAK", fixtures::build_quake_pak(pak_entries()));
    fixtures::RunResult r = run({pak, "e", "DUP.BIN"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_bytes(work_ + "/DUP.BIN"), pak_entries()[3].data);
    EXPECT_NE(last_line(r).find("1 files extracted."), std::string::npos);

    r = run({pak, "E", "DUP.BIN", "*.NONE"});
    EXPECT_EQ(read_bytes(work_ + "/DUP.BIN"), pak_entries()[5].data); // the later over the earlier
    EXPECT_NE(last_line(r).find("2 files extracted."), std::string::npos);

    r = run({pak, "E", "*"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(last_line(r).find("6 files extracted."), std::string::npos);
    EXPECT_EQ(read_bytes(work_ + "/SOUND/A/X.WAV"), Bytes{});
    EXPECT_EQ(read_bytes(work_ + "/AKFF.TEX"), pak_entries()[1].data);
}

TEST_F(CommandTest, ExtractIntoDirectoryPutsEveryFileBelowIt) {
    const std::string pak = write("T.PAK", fixtures::build_quake_pak(pak_entries()));
    struct Case {
        std::vector<std::string> args;
        std::string file; // where AHIB.RSD lands, or empty for none
        std::string last; // the end of the last line
    } cases[] = {
        {{"ED", "my out", "ahib.rsd"}, work_ + "/my_out/AHIB.RSD", "1 files extracted."},
        {{"ED", "C:\\GAMES\\", "ahib.rsd"}, work_ + "/C:/GAMES/AHIB.RSD", "1 files extracted."},
        {{"ED", root_ + "/abs", "AHIB.RSD"}, root_ + "/abs/AHIB.RSD", "1 files extracted."},
        {{"ED", "nonames"}, "", "0 files extracted."},
        {{"ED"}, "", "0 files extracted."}, // no directory either: nothing to extract
        {{"E"}, "", "0 files extracted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        std::vector<std::string> args = {pak};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fixtures::RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        const std::string last = last_line(r);
        EXPECT_EQ(last.substr(last.size() - std::min(last.size(), c.last.size())), c.last);
        if (!c.file.empty()) {
            EXPECT_EQ(read_bytes(c.file), pak_entries()[0].data);
        }
    }
    EXPECT_FALSE(fs::exists(work_ + "/nonames"));
}

// ---- EF ----

std::vector<Entry> many_lumps(int n) {
    std::vector<Entry> e;
    for (int i = 0; i < n; ++i)
        e.push_back(
            {"L" + std::to_string(i), fixtures::filled(10 + i, 31 * (static_cast<unsigned>(i)), 7, 8)});
    return e;
}

std::string lump_list(int from, int to, const char* eol) {
    std::string s;
    for (int i = from; i < to; ++i) s += "l" + std::to_string(i) + eol;
    return s;
}

TEST_F(CommandTest, ExtractFromListRunsBatchesOfTwoHundredNames) {
    const std::vector<Entry> lumps = many_lumps(250);
    const std::string wad = write("M.WAD", fixtures::build_pwad(lumps));
    struct Case {
        const char* label;
        std::string list;
        std::vector<std::string> red; // the "files red" lines, in order
        int extracted;
    } cases[] = {
        {"exactly 200 names and a line end", lump_list(0, 200, "\n"), {"200 files red", "0 files red"}, 200},
        {"exactly 200 names, no line end", lump_list(0, 199, "\n") + "l199", {"200 files red"}, 200},
        {"201 names", lump_list(0, 201, "\n"), {"200 files red", "1 files red"}, 201},
        {"CRLF line ends", lump_list(0, 3, "\r\n"), {"3 files red"}, 3},
        {"blanks and tabs", " l1\tl2  \n\n l3 ", {"3 files red"}, 3},
        {"empty", "", {"0 files red"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work_);
        fs::create_directory(work_);
        const std::string list = write_text("LIST.TXT", c.list);
        const fixtures::RunResult r = run({wad, "EF", list});
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> red;
        for (const std::string& line : r.lines()) {
            const std::size_t at = line.find(" files red");
            if (at == std::string::npos) continue;
            std::size_t from = at;
            while (from > 0 && std::isdigit(static_cast<unsigned char>(line[from - 1]))) --from;
            red.push_back(line.substr(from));
        }
        EXPECT_EQ(red, c.red);
        EXPECT_NE(last_line(r).find(std::to_string(c.extracted) + " files extracted."), std::string::npos);
        EXPECT_EQ(static_cast<int>(tree(work_).size()), c.extracted);
        if (c.extracted > 3) {
            EXPECT_EQ(read_bytes(work_ + "/L3"), lumps[3].data);
        }
    }
}

TEST_F(CommandTest, ExtractFromListHonoursAStarInAnyBatch) {
    // EF never took the star flag from the names of its list, so "*.TXT" stopped after the first match.
    std::vector<Entry> e = many_lumps(3);
    e.insert(e.end(), {{"A.TXT", fixtures::filled(11, 31 * (1), 7, 8)},
                       {"B.TXT", fixtures::filled(12, 31 * (2), 7, 8)},
                       {"X\\1", fixtures::filled(13, 31 * (3), 7, 8)},
                       {"C.TXT", fixtures::filled(14, 31 * (4), 7, 8)},
                       {"Y.DAT", fixtures::filled(15, 31 * (5), 7, 8)},
                       {"X\\2", fixtures::filled(16, 31 * (6), 7, 8)},
                       {"B.TXT", fixtures::filled(17, 31 * (7), 7, 8)},
                       {"Z.DAT", fixtures::filled(18, 31 * (8), 7, 8)}});
    const std::string wad = write("S.WAD", fixtures::build_pwad(e));
    // 199 plain names that match nothing fill the first batch up to its last word.
    std::string filler;
    for (int i = 0; i < 199; ++i) filler += "none" + std::to_string(i) + "\n";
    struct Case {
        const char* label;
        std::string list;
        std::set<std::string> made;
        std::string b_txt; // whose bytes B.TXT holds: the later of the two once the walk does not stop early
        // clang-format off
    } cases[] = {
        {"a star pattern", "*.TXT\n", {"A.TXT", "B.TXT", "C.TXT"}, "later"},
        {"two patterns", "X\\*\n*.DAT\n", {"X", "X/1", "X/2", "Y.DAT", "Z.DAT"}, ""},
        {"a star in batch 1 keeps batch 2 from stopping early", filler + "*.NONE\nb.txt\n", {"B.TXT"}, "later"},
        {"a star in batch 2", filler + "l1\n*.TXT\n", {"L1", "A.TXT", "B.TXT", "C.TXT"}, "later"},
        {"plain names still stop at the first", "b.txt\n", {"B.TXT"}, "earlier"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work_);
        fs::create_directory(work_);
        const fixtures::RunResult r = run({wad, "EF", write_text("LIST.TXT", c.list)});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(tree(work_), c.made);
        if (!c.b_txt.empty()) {
            EXPECT_EQ(read_bytes(work_ + "/B.TXT"), e[c.b_txt == "later" ? 9 : 4].data);
        }
    }
}

TEST_F(CommandTest, ExtractFromListShowsEachNameOnALineOfItsOwn) {
    // The name used to start in column 80, right behind the message's padding, and wrap onto the next row;
    // a failed entry showed no name at all.
    const std::string wad =
        write("N.WAD", fixtures::build_pwad({{"SWITCHES", fixtures::filled(50, 31 * (1), 7, 8)},
                                             {"BLOCKED", fixtures::filled(60, 31 * (2), 7, 8)}}));
    ASSERT_EQ(::mkdir((work_ + "/BLOCKED").c_str(), 0755), 0); // a directory where the file would go
    const fixtures::RunResult r = run({wad, "EF", write_text("LIST.TXT", "switches blocked")});
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = r.lines();
    const auto at = std::find(lines.begin(), lines.end(), "Extracted [SWITCHES]");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], "SWITCHES");
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Error creating [BLOCKED]", 0) == 0;
    });
    ASSERT_NE(failed, lines.end());
    ASSERT_NE(failed + 1, lines.end());
    EXPECT_EQ(failed[1], "BLOCKED");
    EXPECT_EQ(last_line(r), "1 files extracted.");
}

TEST_F(CommandTest, ExtractFromListTakesAWordThatBeginsWithAZeroByteAsNoName) {
    // stdio's "%s" reads such a word as an empty string; it was counted, and its pattern matched nothing.
    const std::string wad = write("Z.WAD", fixtures::build_pwad(many_lumps(3)));
    const struct {
        std::string list;
        const char* red;
        std::set<std::string> made;
    } cases[] = {
        {std::string("\0\n", 2), "Reading list of files0 files red", {}},
        {std::string("\0ABC L1\n", 8), "Reading list of files1 files red", {"L1"}},
    };
    for (const auto& c : cases) {
        fs::remove_all(work_);
        fs::create_directory(work_);
        const fixtures::RunResult r = run({wad, "EF", write_text("LIST.TXT", c.list)});
        EXPECT_TRUE(has_line(r, c.red)) << r.out;
        EXPECT_EQ(tree(work_), c.made);
    }
}

TEST_F(CommandTest, EveryCommandTakesTwoHundredNames) {
    // ED's directory and GL's list name had no row of their own: 200 names were refused as too many.
    const std::vector<Entry> lumps = many_lumps(210);
    const std::string wad = write("M.WAD", fixtures::build_pwad(lumps));
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("l" + std::to_string(i));

    std::vector<std::string> args = {wad, "ED", "out"};
    args.insert(args.end(), names.begin(), names.end());
    fixtures::RunResult r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(last_line(r), "200 files extracted.");
    EXPECT_EQ(read_bytes(work_ + "/out/L199"), lumps[199].data);

    args = {wad, "GL", "list.txt"};
    for (int i = 0; i < 200; ++i) args.push_back("x" + std::to_string(i));
    r = run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::exists(work_ + "/list.txt"));

    args.push_back("one-more");
    r = run(args);
    EXPECT_EQ(r.exit_code, 201);
}

TEST_F(CommandTest, ExtractFromListRefusesAMissingListAndNamesTooLong) {
    const std::string wad = write("M.WAD", fixtures::build_pwad(many_lumps(5)));
    fixtures::RunResult r = run({wad, "EF", root_ + "/missing.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has_line(r, "Could not find list of files"));
    r = run({wad, "EF"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(has_line(r, "Could not find list of files"));
    r = run({wad, "EF", root_});
    EXPECT_EQ(r.exit_code, 0);

    // A name longer than 255 characters is refused whole, never cut into another name.
    const std::string list = write_text("LIST.TXT", "l1\n" + std::string(300, 'L') + "\nl2\n");
    r = run({wad, "EF", list});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Name too long in list of files"), std::string::npos);
    EXPECT_EQ(tree(work_), (std::set<std::string>{"L1", "L2"}));
}

TEST_F(CommandTest, ExtractFromListReachesEveryNameWhenTheArchiveRepeatsOne) {
    // Stopping after as many extractions as names (two DUP entries for the names DUP and C) used to leave
    // C unextracted.
    const std::vector<Entry> e = {{"A", fixtures::filled(50, 31 * (1), 7, 8)},
                                  {"DUP", fixtures::filled(60, 31 * (2), 7, 8)},
                                  {"B", fixtures::filled(70, 31 * (3), 7, 8)},
                                  {"DUP", fixtures::filled(80, 31 * (4), 7, 8)},
                                  {"C", fixtures::filled(90, 31 * (5), 7, 8)}};
    const std::string wad = write("D.WAD", fixtures::build_pwad(e));
    const std::string list = write_text("LIST.TXT", "dup\nc\n");
    const fixtures::RunResult r = run({wad, "EF", list});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(tree(work_), (std::set<std::string>{"C", "DUP"}));
    EXPECT_EQ(read_bytes(work_ + "/DUP"), e[3].data); // the later over the earlier
    EXPECT_EQ(read_bytes(work_ + "/C"), e[4].data);
    EXPECT_NE(last_line(r).find("3 files extracted."), std::string::npos);
}

TEST_F(CommandTest, WalksStopAfterTheLastNameUnlessANameRepeats) {
    // Counting tries alone, E DUP C stopped after the two DUP entries and never reached C.
    const std::vector<Entry> e = {
        {"A", fixtures::filled(50, 31 * (1), 7, 8)}, {"DUP", fixtures::filled(60, 31 * (2), 7, 8)},
        {"B", fixtures::filled(70, 31 * (3), 7, 8)}, {"DUP", fixtures::filled(80, 31 * (4), 7, 8)},
        {"C", fixtures::filled(90, 31 * (5), 7, 8)}, {"A", fixtures::filled(10, 31 * (6), 7, 8)}};
    const std::string wad = write("D.WAD", fixtures::build_pwad(e));

    fixtures::RunResult r = run({wad, "E", "dup", "c"});
    EXPECT_EQ(read_bytes(work_ + "/C"), e[4].data);
    EXPECT_EQ(read_bytes(work_ + "/DUP"), e[3].data);
    EXPECT_NE(last_line(r).find("3 files extracted."), std::string::npos);

    // Names that each stood once so far: the walk ends at the last of them, before the second A.
    r = run({wad, "E", "b", "a"});
    EXPECT_EQ(read_bytes(work_ + "/A"), e[0].data);
    EXPECT_NE(last_line(r).find("2 files extracted."), std::string::npos);
    const std::string list = write_text("LIST.TXT", "b\r\nA\r\n");
    r = run({wad, "EF", list});
    EXPECT_EQ(read_bytes(work_ + "/A"), e[0].data);
    EXPECT_NE(last_line(r).find("2 files extracted."), std::string::npos);
}

TEST_F(CommandTest, ListWrittenByGlExtractsEveryEntryBackWithEf) {
    const std::string pak = write("T.PAK", fixtures::build_quake_pak(pak_entries()));
    const std::string list = root_ + "/list.txt";
    fixtures::RunResult r = run({pak, "GL", list});
    EXPECT_EQ(r.exit_code, 0);
    // Written on DOS, the same list has CRLF line ends.
    std::string crlf;
    for (const std::uint8_t c : read_bytes(list)) {
        if (c == '\n') crlf += '\r';
        crlf += static_cast<char>(c);
    }
    const std::string dos_list = write_text("dos.txt", crlf);
    for (const std::string& l : {list, dos_list}) {
        SCOPED_TRACE(l);
        fs::remove_all(work_);
        fs::create_directory(work_);
        r = run({pak, "EF", l});
        EXPECT_EQ(r.exit_code, 1);
        // The list holds a name with a blank, which a list cannot carry: every other entry comes back.
        EXPECT_NE(last_line(r).find("5 files extracted."), std::string::npos) << last_line(r);
        EXPECT_EQ(read_bytes(work_ + "/AHIB.RSD"), pak_entries()[0].data);
        EXPECT_EQ(read_bytes(work_ + "/AKFF.TEX"), pak_entries()[1].data);
        EXPECT_EQ(read_bytes(work_ + "/DUP.BIN"), pak_entries()[5].data);
        EXPECT_TRUE(fs::is_regular_file(work_ + "/SOUND/A/X.WAV"));
    }
}

// ---- Hostile names ----

TEST_F(CommandTest, TextTheUserTypedKeepsItsOwnCharacters) {
    // A UTF-8 archive name gave default entries a directory D├╗KE (its bytes taken as code page 437), the
    // messages showed "Opening [M├╗ll.wad]", and an archive named ".grp" gave names that begin with a
    // backslash.
    const Bytes a(40, 'a'), b(30, 'b');
    write("Düke.grp", fixtures::build_grp({{"", a}, {"", b}}));
    write(".grp", fixtures::build_grp({{"", a}, {"", b}}));
    write("Wörld.vol", fixtures::build_vol({{"", a}, {"", b}}));
    const fixtures::RollArchive roll =
        fixtures::build_roll({{"", a}, {"", b}, {"", b}, {"", b}}); // 64 bytes: long enough to be recognised
    write("Städte.idx", roll.index);
    write("Städte.img", roll.data);
    write("Müll.wad", fixtures::build_pwad({{"A.TXT", a}, {"\x84.TXT", b}}));
    struct Case {
        std::vector<std::string> args;
        std::string file;               // where the first entry lands
        std::vector<std::string> lines; // lines the transcript shows
        // clang-format off
    } cases[] = {
        {{"Düke.grp", "E", "*"}, "DüKE/FILE1", {"Opening [../Düke.grp]", "Extracted [DüKE\\FILE2]"}},
        {{".grp", "E", "*"}, "FILE1", {"Extracted [FILE2]"}},
        {{"Wörld.vol", "E", "*"}, "WöRLD/FILE1", {"Extracted [WöRLD\\FILE2]"}},
        {{"Städte.idx", "E", "*"}, "STäDTE/FILE1", {"Extracted [STäDTE\\FILE2]"}},
        {{"Müll.wad", "ED", "Ausgabe-ä", "A.TXT", "\x84.txt"}, "Ausgabe-ä/A.TXT",
         // The stored byte 0x84 stays code page 437: ä there too, but from the archive's table.
         {"Opening [../Müll.wad]", "Extracted [Ausgabe-ä\\ä.TXT]"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        fs::remove_all(work_);
        fs::create_directory(work_);
        std::vector<std::string> args = c.args;
        args[0] = "../" + args[0];
        const fixtures::RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(read_bytes(work_ + "/" + c.file), a);
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    }
}

TEST_F(CommandTest, HostileNamesCreateNothingAnywhere) {
    const std::string mark = "TVKHOSTILE" + std::to_string(::getpid());
    // clang-format off
    const std::vector<Entry> hostile = {
        {"..\\..\\" + mark, fixtures::filled(10, 31 * (1), 7, 8)},      {"\\" + mark, fixtures::filled(10, 31 * (2), 7, 8)},
        {"/tmp/" + mark, fixtures::filled(10, 31 * (3), 7, 8)},         {"C:" + mark, fixtures::filled(10, 31 * (4), 7, 8)},
        {"c:\\" + mark, fixtures::filled(10, 31 * (5), 7, 8)},          {"data\\..\\..\\" + mark, fixtures::filled(10, 31 * (6), 7, 8)},
        {"data/../../" + mark, fixtures::filled(10, 31 * (7), 7, 8)},   {"a\\.\\..\\..\\" + mark, fixtures::filled(10, 31 * (8), 7, 8)},
        {"..", fixtures::filled(10, 31 * (9), 7, 8)},                   {"ok.txt", fixtures::filled(10, 31 * (10), 7, 8)},
        {"x/..", fixtures::filled(10, 31 * (11), 7, 8)},
    };
    // clang-format on
    const std::string pak = write("H.PAK", fixtures::build_quake_pak(hostile));
    std::string up = mark;
    for (const auto& args :
         {std::vector<std::string>{pak, "ED", "dest", "*"}, std::vector<std::string>{pak, "E", "*"}}) {
        const fixtures::RunResult r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(last_line(r).find("1 files extracted."), std::string::npos) << r.out;
        const std::string prefix = args[1] == "ED" ? "dest\\" : "";
        EXPECT_TRUE(has_line(r, "Error creating [" + prefix + "..\\..\\" + up + "]."));
        EXPECT_TRUE(has_line(r, "Error creating [" + prefix + "\\TMP\\" + up + "]."));
        EXPECT_TRUE(has_line(r, "Error creating [" + prefix + "C:" + up + "]."));
    }
    EXPECT_EQ(tree(root_),
              (std::set<std::string>{"H.PAK", "work", "work/dest", "work/dest/OK.TXT", "work/OK.TXT"}));
    std::error_code ec;
    for (const char* place : {"/", "/tmp/", "/tmp/../"}) {
        EXPECT_FALSE(fs::exists(place + up, ec)) << place;
    }
}

// Bytes of a stored name that the console would act on (CR, LF, TAB, BS) used to move the cursor inside
// E's messages: a refused name could overwrite its own "Error creating" line with a text of its choice.
TEST_F(CommandTest, ControlBytesOfStoredNamesShowAsGlyphsInEveryMessage) {
    const std::vector<Entry> entries = {
        {"..\\X\rExtracted[Y]", fixtures::filled(10, 31, 7, 8)},
        {"T\tA\bB\nC.TXT", fixtures::filled(10, 62, 7, 8)},
    };
    const std::string pak = write("C.PAK", fixtures::build_quake_pak(entries));
    // Each byte as its code page 437 glyph, in UTF-8: CR, TAB, BS, LF.
    const std::string cr = "\u266A", tab = "\u25CB", bs = "\u25D8", lf = "\u25D9";
    const fixtures::RunResult e = run({pak, "E", "*"});
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_TRUE(has_line(e, "Error creating [..\\X" + cr + "EXTRACTED[Y]].")) << e.out;
    EXPECT_TRUE(has_line(e, "Extracted [T" + tab + "A" + bs + "B" + lf + "C.TXT]")) << e.out;
    EXPECT_EQ(last_line(e), "1 files extracted.");
    const std::string list = write_text("list.txt", "T*\n");
    const fixtures::RunResult ef = run({pak, "EF", list}, root_);
    // EF names each entry on a line of its own below its message.
    EXPECT_TRUE(has_line(ef, "T" + tab + "A" + bs + "B" + lf + "C.TXT")) << ef.out;
}

// ---- Planted links ----

TEST_F(CommandTest, PlantedLinksNeitherReceiveNorRedirectTheFilesAndTheDestinationLinkIsFollowed) {
    // A link at an output name used to have its target replaced, and a link for a level was followed.
    const std::vector<Entry> entries = {{"data\\x.txt", fixtures::filled(10, 31 * (1), 7, 8)},
                                        {"ahib.rsd", fixtures::filled(20, 31 * (2), 7, 8)},
                                        {"ok.txt", fixtures::filled(30, 31 * (3), 7, 8)}};
    const std::string pak = write("L.PAK", fixtures::build_quake_pak(entries));
    for (const char* d : {"/elsewhere", "/outside", "/real"})
        ASSERT_EQ(::mkdir((root_ + d).c_str(), 0755), 0);
    write_text("outside/target.txt", "the user's own");
    ASSERT_EQ(::symlink("../elsewhere", (work_ + "/DATA").c_str()), 0);
    ASSERT_EQ(::symlink("../outside/target.txt", (work_ + "/AHIB.RSD").c_str()), 0);
    ASSERT_EQ(::symlink("../real", (work_ + "/linked").c_str()), 0);

    fixtures::RunResult r = run({pak, "E", "*"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(shows(r, "Error creating [DATA\\X.TXT]. [DATA] is a symbolic link.")) << r.out;
    EXPECT_NE(last_line(r).find("2 files extracted."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
    EXPECT_EQ(fixtures::read_text(root_ + "/outside/target.txt"), "the user's own");
    EXPECT_FALSE(fs::is_symlink(work_ + "/AHIB.RSD"));
    EXPECT_EQ(read_bytes(work_ + "/AHIB.RSD"), entries[1].data);
    EXPECT_EQ(read_bytes(work_ + "/OK.TXT"), entries[2].data);

    // The ED directory is the user's own path: a link there is followed, as typed.
    r = run({pak, "ED", "linked", "*"});
    EXPECT_NE(last_line(r).find("3 files extracted."), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_symlink(work_ + "/linked"));
    EXPECT_EQ(tree(root_ + "/real"), (std::set<std::string>{"AHIB.RSD", "DATA", "DATA/X.TXT", "OK.TXT"}));
    EXPECT_EQ(read_bytes(root_ + "/real/DATA/X.TXT"), entries[0].data);
}

// ---- Interrupted runs ----

// Whether the program holds a file below `dir` open that has reached `bytes`: an entry half written.
bool writing_below(pid_t pid, const std::string& dir, off_t bytes) {
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        const std::string to = fs::read_symlink(e.path(), ec).string();
        struct stat st {};
        if (!ec && to.rfind(dir + "/", 0) == 0 && ::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size >= bytes)
            return true;
    }
    return false;
}

TEST_F(CommandTest, ASignalInTheMiddleOfALargeEntryLeavesNoPartOfIt) {
    // Ctrl-C at "Copying.. 26%" used to leave the first part of the entry under its name.
    const std::string wad = root_ + "/SPARSE.WAD";
    ASSERT_TRUE(fixtures::write_sparse_pwad(wad, 1u << 30));
    const std::string real_work = fs::canonical(work_).string();
    const rlimit no_core{0, 0}; // SIGQUIT's default action would leave a core file beside the output
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    for (const bool had_old : {false, true}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGKILL}) {
            SCOPED_TRACE(std::string(had_old ? "over an old file, " : "") + strsignal(sig));
            fs::remove_all(work_);
            ASSERT_EQ(::mkdir(work_.c_str(), 0755), 0);
            if (had_old) {
                ASSERT_TRUE(fixtures::write_file(work_ + "/BIG", fixtures::bytes_of("the user's own")));
            }
            fixtures::RunOptions opt;
            opt.cwd = work_;
            opt.signal_when = [&](pid_t pid) { return writing_below(pid, real_work, off_t{16} << 20); };
            opt.send_signal = sig;
            const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, {wad, "E", "BIG"}, opt);
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.signal, sig) << r.out; // what a shell reports as 128 + the signal
            if (had_old) {
                EXPECT_EQ(tree(work_), (std::set<std::string>{"BIG"}));
                EXPECT_EQ(fixtures::read_text(work_ + "/BIG"), "the user's own");
            } else {
                EXPECT_EQ(tree(work_), (std::set<std::string>{}));
            }
        }
    }
}

// ---- Full disk ----

// A small tmpfs that the test mounts and unmounts; skipped where mounting is not allowed.
class FullDiskTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        mnt_ = root_ + "/mnt";
        ASSERT_EQ(::mkdir(mnt_.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
        CommandTest::TearDown();
    }
    bool mount_tmpfs(const char* size) {
        if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
        mounted_ = ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        return mounted_;
    }
    // Fills the file system until `leave` bytes are free (0: until nothing is).
    void fill(std::uint64_t leave) {
        struct statvfs sv {};
        ASSERT_EQ(::statvfs(mnt_.c_str(), &sv), 0);
        const std::uint64_t free_bytes = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
        std::FILE* f = std::fopen((mnt_ + "/FILLER").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const Bytes block(4096, 0xAA);
        std::uint64_t written = 0;
        while (leave == 0 || written + leave < free_bytes) {
            if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) break;
            if (std::fflush(f) != 0) break;
            written += block.size();
        }
        std::fclose(f);
    }
    std::string mnt_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AFailedWriteLeavesNoFileAndIsNotCounted) {
    if (!mount_tmpfs("1m")) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // BIG lies page-aligned (at 4096), where the kernel's copy is used.
    const std::vector<Entry> entries = {{"PAD", fixtures::filled(4096 - 12, 31 * (0), 7, 8)},
                                        {"BIG", fixtures::filled(300000, 31 * (2), 7, 8)},
                                        {"SMALL", fixtures::filled(1000, 31 * (1), 7, 8)},
                                        {"SMALL2", fixtures::filled(1000, 31 * (3), 7, 8)}};
    const Bytes wad = fixtures::build_pwad(entries);
    // The archive on another file system, then on the full one itself (the kernel's copy fails there).
    for (const bool archive_inside : {false, true}) {
        SCOPED_TRACE(archive_inside ? "archive on the full file system" : "archive elsewhere");
        ASSERT_TRUE(mount_tmpfs("1m"));
        const std::string archive = archive_inside ? mnt_ + "/A.WAD" : write("A.WAD", wad);
        if (archive_inside) {
            ASSERT_TRUE(fixtures::write_file(archive, wad));
        }
        ASSERT_EQ(::mkdir((mnt_ + "/out").c_str(), 0755), 0);
        fill(100000);
        fixtures::RunResult r = run({archive, "E", "*"}, mnt_ + "/out");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has_line(r, "Error writing [BIG]: No space left on device")) << r.out;
        EXPECT_FALSE(has_line(r, "Extracted [BIG]"));
        EXPECT_NE(last_line(r).find("3 files extracted."), std::string::npos) << r.out;
        EXPECT_EQ(tree(mnt_ + "/out"), (std::set<std::string>{"PAD", "SMALL", "SMALL2"}));
        EXPECT_EQ(read_bytes(mnt_ + "/out/SMALL2"), entries[3].data);

        // What the user had under that name stays as it was, and no temporary file is left beside it.
        ASSERT_TRUE(fixtures::write_file(mnt_ + "/out/BIG", fixtures::bytes_of("the user's own")));
        r = run({archive, "E", "BIG"}, mnt_ + "/out");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(last_line(r).find("0 files extracted."), std::string::npos) << r.out;
        EXPECT_EQ(read_bytes(mnt_ + "/out/BIG"), fixtures::bytes_of("the user's own"));
        EXPECT_EQ(tree(mnt_ + "/out"), (std::set<std::string>{"BIG", "PAD", "SMALL", "SMALL2"}));
    }
}

// Small entries are made ahead by a pool while the walk names the ones before: when the disk fills up, the
// files made ahead must not take the room of the entry whose turn it is. The entries written are the first
// ones, as far as the room went, each whole; every later one fails with its message, in order.
TEST_F(FullDiskTest, SmallEntriesThatOutgrowTheDiskFailFromWhereTheRoomEndsInOrder) {
    if (!mount_tmpfs("1m")) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::vector<Entry> lumps;
    for (int i = 0; i < 60; ++i)
        lumps.push_back(
            {"L" + std::to_string(100 + i), fixtures::filled(8000, 31 * static_cast<unsigned>(i), 7, 8)});
    const std::string wad = write("M.WAD", fixtures::build_pwad(lumps));
    ASSERT_EQ(::mkdir((mnt_ + "/out").c_str(), 0755), 0);
    fill(200000);
    const fixtures::RunResult r = run({wad, "E", "*"}, mnt_ + "/out");
    EXPECT_EQ(r.exit_code, 1);
    std::size_t written = 0;
    while (written < lumps.size() && has_line(r, "Extracted [" + lumps[written].name + "]")) ++written;
    ASSERT_GT(written, 0u) << r.out;
    ASSERT_LT(written, lumps.size()) << r.out;
    std::set<std::string> expected;
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        if (i < written) {
            expected.insert(lumps[i].name);
            EXPECT_EQ(read_bytes(mnt_ + "/out/" + lumps[i].name), lumps[i].data) << i;
        } else {
            EXPECT_FALSE(has_line(r, "Extracted [" + lumps[i].name + "]")) << i;
            EXPECT_TRUE(has_line(r, "Error writing [" + lumps[i].name + "]: No space left on device")) << i;
        }
    }
    EXPECT_EQ(tree(mnt_ + "/out"), expected);
    EXPECT_NE(last_line(r).find(std::to_string(written) + " files extracted."), std::string::npos) << r.out;
}

TEST_F(FullDiskTest, AListThatCannotBeWrittenEndsWithExitCode205) {
    if (!mount_tmpfs("256k")) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string wad = write("M.WAD", fixtures::build_pwad(many_lumps(50)));
    const std::string old = mnt_ + "/old.txt";
    ASSERT_TRUE(fixtures::write_file(old, fixtures::bytes_of("the list before\n")));
    fill(0);
    const std::string list = mnt_ + "/list.txt";
    const fixtures::RunResult r = run({wad, "GL", list});
    EXPECT_EQ(r.exit_code, 205);
    EXPECT_TRUE(shows(r, "Error writing outfile [" + list + "]: No space left on device")) << r.out;
    EXPECT_FALSE(fs::exists(list));
    // A list that was there before used to be emptied and then removed: it stays whole, nothing beside it.
    EXPECT_EQ(run({wad, "GL", old}).exit_code, 205);
    EXPECT_EQ(fixtures::read_text(old), "the list before\n");
    EXPECT_EQ(tree(mnt_), (std::set<std::string>{"FILLER", "old.txt"}));

    // A listing larger than one block of the list's buffer: after the first block failed, the next names
    // were still copied in behind it, past the buffer's end.
    std::vector<Entry> many;
    for (int i = 0; i < 20000; ++i) many.push_back({"LUMP" + std::to_string(i), {}});
    const std::string big = write("BIG.WAD", fixtures::build_pwad(many));
    const fixtures::RunResult b = run({big, "GL", list});
    EXPECT_EQ(b.exit_code, 205);
    EXPECT_FALSE(fs::exists(list));
}

// ---- Real data ----

TEST_F(CommandTest, ExtractsEveryLumpOfARealWadWithItsDirectoriesAndDuplicates) {
    const std::string wad = "/usr/share/games/doom/freedoom2.wad";
    if (!fs::exists(wad)) GTEST_SKIP() << wad << " is not installed";
    const fixtures::RunResult r = run({wad, "E", "*"});
    EXPECT_EQ(r.exit_code, 1);
    // Count and check against the WAD's own directory: every lump, the last of duplicates winning.
    const Bytes w = read_bytes(wad);
    auto le32 = [&](std::size_t at) { return fixtures::get_le32(w, at); };
    const std::uint32_t count = le32(4), dir = le32(8);
    EXPECT_NE(last_line(r).find(std::to_string(count) + " files extracted."), std::string::npos);
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> last;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = dir + 16 * std::size_t{i};
        std::string name(reinterpret_cast<const char*>(&w[e + 8]), 8);
        name.resize(std::strlen(name.c_str()));
        for (char& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '\\') c = '/';
            if (c == ' ') c = '_';
        }
        last[name] = {le32(e), le32(e + 4)};
    }
    for (const auto& [name, where] : last) {
        const Bytes got = read_bytes(work_ + "/" + name);
        ASSERT_EQ(got.size(), where.second) << name;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), w.begin() + where.first)) << name;
    }
}

} // namespace
