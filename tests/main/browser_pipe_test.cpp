// The browser driven by keys from a pipe, its screen read from the plain transcript that standard output
// gets when it is not a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/variable_formats.h"
#include "tests/main/browser_test.h"

namespace {

using namespace browser_test;

// Keys as a terminal sends them.
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kLeft = "\x1b[D", kRight = "\x1b[C";
const std::string kPgUp = "\x1b[5~", kPgDn = "\x1b[6~", kHome = "\x1b[H", kEnd = "\x1b[F";
const std::string kF1 = "\x1bOP", kEnter = "\r", kEsc = "\x1b";

std::string repeat(const std::string& key, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += key;
    return s;
}

struct Outcome {
    int code = -1; // exit code, or 128 + the signal
    std::string out;
    std::string err;
};

// Runs the program in `cwd` with `keys` as its standard input and a file as its standard output. A run
// that does not end within the time is killed, so a browser that waits for ever fails instead of hanging.
Outcome run_tovrak(const fs::path& cwd, const std::vector<std::string>& args, const std::string& keys) {
    Outcome r;
    const fs::path in_path = cwd / ".keys";
    const fs::path out_path = cwd / ".transcript";
    const fs::path err_path = cwd / ".stderr";
    {
        std::ofstream in(in_path, std::ios::binary);
        in << keys;
    }
    std::vector<char*> argv;
    std::string binary = TOVRAK_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the browser did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.code = 128 + WTERMSIG(status);
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    // The program writes nothing to standard error; whatever is there (a sanitizer's report) is shown.
    EXPECT_EQ(r.err, "");
    fs::remove(in_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return r;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Rows 1 to 24 of the browser: the transcript's screen without the message line.
std::vector<std::string> browser_rows(const std::string& type_name, const std::vector<Listed>& dir,
                                      std::uint32_t selected) {
    std::vector<std::string> rows = browser_screen(type_name, dir, selected);
    rows.pop_back();
    return rows;
}

const std::string kTopLeftUtf8 = "\u250C";

// The browser's last screen in a transcript: its 24 rows and what follows them, and the whole transcript
// for the messages of a failed expectation.
struct Screen {
    std::vector<std::string> rows;
    std::vector<std::string> after;
    std::string transcript;
};

Screen last_browser_screen(const std::string& transcript) {
    const std::vector<std::string> lines = lines_of(transcript);
    Screen s;
    s.transcript = transcript;
    std::size_t top = lines.size();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].rfind(kTopLeftUtf8, 0) == 0) top = k;
    }
    if (top + 24 > lines.size()) return s;
    s.rows.assign(lines.begin() + static_cast<long>(top), lines.begin() + static_cast<long>(top) + 24);
    s.after.assign(lines.begin() + static_cast<long>(top) + 24, lines.end());
    return s;
}

// The closing lines of a browser run, the first of them printed over whatever row 25 held.
void expect_closing_lines(const Screen& s) {
    ASSERT_GE(s.after.size(), 3u);
    const std::size_t n = s.after.size();
    EXPECT_EQ(s.after[n - 3].rfind("Closing vesk file", 0), 0u) << s.after[n - 3];
    EXPECT_EQ(s.after[n - 2], "Everything went fine.");
    EXPECT_EQ(s.after[n - 1], "[=TovRak by (the Tovrak team)=]");
}

class BrowserPipe : public ::testing::Test {
protected:
    TempDir tmp;
    // The browser on `archive` with `keys` as its input, whose end ends it as Esc does (exit code 1): its
    // last screen.
    Screen browse(const std::string& archive, const std::string& keys) {
        const Outcome r = run_tovrak(tmp.root(), {archive}, keys);
        EXPECT_EQ(r.code, 1);
        return last_browser_screen(r.out);
    }
};

TEST_F(BrowserPipe, ShowsTheFirstPageAndEndsAtTheEndOfInput) {
    const Wad w = make_wad(tmp.root() / "forty.wad", 40);
    const Screen s = browse("forty.wad", "");
    const std::vector<std::string> lines = lines_of(s.transcript);
    ASSERT_GE(lines.size(), 3u) << s.transcript;
    EXPECT_EQ(lines[0], "-TovRak by the Tovrak team-");
    EXPECT_EQ(lines[1], "Opening [forty.wad]");
    EXPECT_EQ(lines[2], " 40 files");
    EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, 1)) << s.transcript;
    expect_closing_lines(s);
}

// Each row: the keys, then the highlighted entry they should leave. The page follows from the entry.
struct KeyCase {
    const char* what;
    std::uint32_t count;
    std::string keys;
    std::uint32_t selected;
};

TEST_F(BrowserPipe, MovesTheHighlightAndThePageByTheKeyTable) {
    const std::vector<KeyCase> cases = {
        {"Down moves within the page", 40, repeat(kDown, 3), 4},
        {"Up on entry 1 does nothing", 40, kUp, 1},
        {"Down on entry 22 shows the next page", 40, repeat(kDown, 22), 23},
        {"Up on the first entry of page 2 shows page 1 on row 23", 40, repeat(kDown, 22) + kUp, 22},
        {"Up from row 23 within the page", 40, repeat(kDown, 21) + kUp, 21},
        {"Down on the last entry does nothing", 40, kEnd + repeat(kDown, 20), 40},
        {"PgDn keeps the row", 40, repeat(kDown, 7) + kPgDn, 30},
        {"PgDn onto a shorter last page stops at the last entry", 40, repeat(kDown, 19) + kPgDn, 40},
        {"PgDn on the last page does nothing", 40, kPgDn + kPgDn, 23},
        {"PgUp keeps the row", 40, repeat(kDown, 7) + kPgDn + kPgUp, 8},
        {"PgUp on the first page does nothing", 40, repeat(kDown, 4) + kPgUp, 5},
        {"Home on the first page does nothing", 40, repeat(kDown, 4) + kHome, 5},
        {"Home elsewhere goes to entry 1", 40, repeat(kDown, 30) + kHome, 1},
        {"End goes to the first entry of the last page", 45, kEnd, 45},
        {"End on the last page does nothing", 40, kEnd + kDown + kEnd, 24},
        {"PgUp from a one-entry last page", 45, kEnd + kPgUp, 23},
        {"Left and Right do nothing", 40, kDown + kLeft + kRight, 2},
        {"Keys outside the table are ignored", 40, "hlpxNJKB1\t?" + kF1 + kDown, 2},
        {"j and k move like Down and Up, across pages", 40, repeat("j", 23) + "kk", 22},
        {"Space and b turn pages like PgDn and PgUp", 40, repeat("j", 7) + " " + "bb", 8},
        {"Space onto a shorter last page stops at the last entry", 40, repeat("j", 19) + " ", 40},
        {"Plain capitals act as the keys of their scan codes", 40, std::string("PPPPPPPPQ") + "H", 30},
        {"Plain capitals for Home and End", 40, std::string("O") + "G" + "P", 2},
        {"K and M are accepted and do nothing", 40, std::string("PKM"), 2},
        {"22 entries: the page keys do nothing", 22, kDown + kPgDn + kEnd + kPgUp + kHome, 2},
        {"Application-mode cursor keys", 40, std::string("\x1bOB\x1bOB\x1bOA"), 2},
        {"Home and End in their other forms", 40, std::string("\x1b[4~\x1b[1~\x1b[8~\x1b[7~") + kDown, 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Wad w = make_wad(tmp.root() / "keys.wad", c.count);
        const Screen s = browse("keys.wad", c.keys);
        EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, c.selected)) << s.transcript;
    }
}

// A terminating signal used to end the run with an empty transcript: the rows still on the screen, five
// extractions among them, were lost with it.
TEST_F(BrowserPipe, ATerminatingSignalLeavesWhatTheScreenHeldInTheTranscript) {
    const Wad w = make_wad(tmp.root() / "s.wad", 40);
    const rlimit no_core{0, 0}; // SIGQUIT's default action would write a core file
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(sig));
        fs::remove(tmp.root() / "E4");
        fixtures::RunOptions opt;
        opt.cwd = tmp.root().string();
        opt.input = repeat(kEnter + kDown, 4) + kEnter; // E0 to E4, the highlight on entry 5
        opt.keep_input_open = true;                     // the browser waits for more keys
        opt.send_signal = sig;
        opt.signal_when = [&](pid_t) {
            if (!fs::exists(tmp.root() / "E4")) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // its message follows the file
            return true;
        };
        const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, {"s.wad"}, opt);
        EXPECT_EQ(r.signal, sig);
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_GE(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[1], "Opening [s.wad]");
        const Screen s = last_browser_screen(r.out);
        EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, 5)) << r.out;
        EXPECT_EQ(s.after, std::vector<std::string>{"Extracted [E4]"}) << r.out;
    }
}

TEST_F(BrowserPipe, ShowsTheOneEntryOfASecondPageOverBlankRows) {
    const Wad w = make_wad(tmp.root() / "t.wad", 23);
    const Outcome r = run_tovrak(tmp.root(), {"t.wad"}, kPgDn);
    const Screen s = last_browser_screen(r.out);
    const std::vector<std::string> want = browser_rows(kPwadName, w.dir, 23);
    EXPECT_EQ(s.rows, want) << r.out;
    // Row 2 holds entry 23; rows 3 to 23 are blank but for the border.
    ASSERT_EQ(want.size(), 24u);
    EXPECT_NE(want[1].find("E22<"), std::string::npos);
    EXPECT_EQ(want[2], std::string(79, ' ') + "\u2502");
}

TEST_F(BrowserPipe, EndsOnEscOrQAndReadsNoFurtherKeys) {
    const Wad w = make_wad(tmp.root() / "e.wad", 40);
    for (const std::string& quit : {kEsc, std::string("q")}) {
        SCOPED_TRACE("quit with " + quit);
        const Screen s = browse("e.wad", kDown + quit + "x" + kDown + kDown);
        EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, 2)) << s.transcript;
        expect_closing_lines(s);
    }
}

// Each row: the keys, the entry they leave highlighted, and the message line they leave when a search
// finds nothing (a search that finds leaves its prompt, which the closing lines then overwrite).
struct FindCase {
    const char* what;
    std::string keys;
    std::uint32_t selected;
    std::string message = "";
};

TEST_F(BrowserPipe, SlashFindsTheNextNameHoldingTheTextAndNTheOneAfter) {
    // The names are E0 to E39: "e3" is held by E3 and by E30 to E39.
    const Wad w = make_wad(tmp.root() / "f.wad", 40);
    const std::vector<FindCase> cases = {
        {"from the entry after the highlight, case-blind", "/e3\r", 4},
        {"onto a later page", repeat(kDown, 5) + "/e3\r", 31},
        {"n finds the next one", repeat(kDown, 5) + "/e3\rn", 32},
        {"n goes on from wherever the highlight is", repeat(kDown, 5) + "/e3\r" + kDown + "n", 33},
        {"past the last entry the search goes on from the first", repeat(kDown, 35) + "/E1\r", 2},
        {"the highlighted entry is found last", "/E0\r", 1},
        {"n wraps round as well", repeat(kDown, 5) + "/e3\r" + repeat("n", 10), 4},
        {"no name holds the text", repeat(kDown, 2) + "/zz\r", 3, "Not found: zz"},
        {"n after a failed search fails again", "/zz\r" + kDown + "n", 2, "Not found: zz"},
        {"n before any search does nothing", "n" + kDown, 2},
        {"Esc leaves the prompt and searches nothing", "/e3" + kEsc + kDown, 2},
        {"Backspace takes a character back", "/e33\x7f\r", 4},
        {"Ctrl-H is a Backspace too", "/e33\b\r", 4},
        {"an empty text looks for the last one again", "/e3\r/\r", 31},
        {"an empty text with no last one does nothing", "/\r" + kDown, 2},
        {"cursor keys in the prompt are no text", "/e" + kDown + "3\r", 4},
        {"q, n and / in the prompt are text", "/q/n\r", 1, "Not found: q/n"},
        {"j, k, b and a blank in the prompt are text", "/j k b\r", 1, "Not found: j k b"},
        {"the end of the input in the prompt is Esc", "/e3", 1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Screen s = browse("f.wad", c.keys);
        EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, c.selected)) << s.transcript;
        expect_closing_lines(s);
        if (!c.message.empty()) {
            ASSERT_GE(s.after.size(), 4u) << s.transcript;
            EXPECT_EQ(s.after[0], c.message);
        }
    }
}

// The message line under the prompt holds the archive's base name as the user typed it; Esc used to put it
// back byte by byte, each byte of a UTF-8 character as a code page 437 glyph.
TEST_F(BrowserPipe, EscInThePromptPutsTheMessageLineBackInTheUsersOwnCharacters) {
    ASSERT_TRUE(fixtures::write_file(
        (tmp.root() / "D\u00fcke.grp").string(),
        fixtures::build_grp({{"", fixtures::filled(5, 1, 31)}, {"", fixtures::filled(6, 2, 31)}})));
    const Screen s = browse("D\u00fcke.grp", "\r/x" + kEsc);
    ASSERT_GE(s.after.size(), 4u) << s.transcript;
    EXPECT_EQ(s.after[0], "Extracted [d\u00fcke\\file1]");
    expect_closing_lines(s);
}

TEST_F(BrowserPipe, SearchOverAnEmptyDirectoryFindsNothing) {
    make_wad(tmp.root() / "empty.wad", 0);
    const Screen s = browse("empty.wad", "/a\rn");
    ASSERT_GE(s.after.size(), 4u) << s.transcript;
    EXPECT_EQ(s.after[0], "Not found: a");
    expect_closing_lines(s);
}

// A text as long as the prompt takes, then more: the rest is dropped, and the message still fits its line.
TEST_F(BrowserPipe, TheSearchTextStopsWhereTheMessageLineWouldOverflow) {
    make_wad(tmp.root() / "l.wad", 3);
    const Outcome r = run_tovrak(tmp.root(), {"l.wad"}, "/" + std::string(100, 'z') + "\r");
    const Screen s = last_browser_screen(r.out);
    ASSERT_GE(s.after.size(), 4u) << r.out;
    EXPECT_EQ(s.after[0], "Not found: " + std::string(68, 'z'));
    expect_closing_lines(s);
}

TEST_F(BrowserPipe, EnterExtractsTheHighlightedEntryAndKeepsThePage) {
    const Wad w = make_wad(tmp.root() / "x.wad", 40);
    const Screen s = browse("x.wad", kPgDn + kDown + kEnter);
    const fs::path out = tmp.root() / "E23";
    ASSERT_TRUE(fs::exists(out)) << s.transcript;
    EXPECT_EQ(fixtures::read_bytes(out), w.entries[23].data);
    EXPECT_EQ(s.rows, browser_rows(kPwadName, w.dir, 24)) << s.transcript;
    // The extraction's last message stays on row 25 until the closing lines follow it.
    ASSERT_GE(s.after.size(), 4u) << s.transcript;
    EXPECT_EQ(s.after[0], "Extracted [E23]");
    expect_closing_lines(s);
    // Nothing else was written.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.root())) ++files;
    EXPECT_EQ(files, 2); // the archive and the extracted entry
}

TEST_F(BrowserPipe, EmptyDirectoryShowsAnEmptyPageAndOnlyEscActs) {
    const Wad w = make_wad(tmp.root() / "empty.wad", 0);
    const Screen s = browse("empty.wad", kDown + kEnd + kPgDn + kEnter + kUp + kHome);
    const std::vector<std::string> want = browser_rows(kPwadName, w.dir, 0);
    EXPECT_EQ(s.rows, want) << s.transcript;
    EXPECT_EQ(want[23].find("\u2514Page:          1/1"), 0u);
    EXPECT_NE(want[23].find("File:          0/0"), std::string::npos);
    expect_closing_lines(s);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.root())) ++files;
    EXPECT_EQ(files, 1); // Enter made nothing
}

// Dune 2 PAK names run to 255 characters; the browser shows a long one by its end and extracts it whole.
TEST_F(BrowserPipe, LongNameShowsItsEndAndEnterExtractsTheWholeName) {
    const std::string dirs = "LEVEL_DATA\\MISSIONS_OF_THE_SECOND_CAMPAIGN\\BRIEFINGS_AND_MAPS\\";
    const std::string file = "HARKONNEN_BRIEFING_NUMBER_07.TXT";
    const std::vector<fixtures::Entry> entries = {
        {"SHORT.TXT", fixtures::bytes_of("short one\n")},
        {dirs + file, fixtures::filled(100, 5, 31)},
        {"PAD.BIN", fixtures::filled(60, 9, 31)},
    };
    const fs::path path = tmp.root() / "long.pak";
    ASSERT_TRUE(fixtures::write_file(path.string(), fixtures::build_dune2(entries)));
    std::vector<Listed> dir = dune2_directory(entries);
    ASSERT_GT(dir[1].name.size(), 55u);

    const Screen s = browse("long.pak", kDown + kEnter);
    const std::vector<std::string> want = browser_rows("PAK (Dune 2)b", dir, 2);
    EXPECT_EQ(s.rows, want) << s.transcript;
    EXPECT_NE(want[2].find(file + "<"), std::string::npos);

    const fs::path out =
        tmp.root() / "LEVEL_DATA" / "MISSIONS_OF_THE_SECOND_CAMPAIGN" / "BRIEFINGS_AND_MAPS" / file;
    ASSERT_TRUE(fs::exists(out)) << s.transcript;
    EXPECT_EQ(fixtures::read_bytes(out), entries[1].data);
    expect_closing_lines(s);
}

// A stored name may hold bytes that the console acts on; acting on them would move the page. Each shows
// its code page 437 glyph, as every other byte of a stored name does.
TEST_F(BrowserPipe, NameWithControlBytesStaysOnItsRowAsGlyphs) {
    const std::vector<fixtures::Entry> entries = {
        {std::string("A\nB\rC\bD\tE\aF.TXT"), fixtures::filled(10, 1, 31)},
        {"NEXT.TXT", fixtures::filled(50, 2, 31)},
    };
    const fs::path path = tmp.root() / "ctl.pak";
    ASSERT_TRUE(fixtures::write_file(path.string(), fixtures::build_dune2(entries)));
    // Enter's message used to be moved about by the name too: a TAB left the message line blank.
    const Screen s = browse("ctl.pak", "\r");
    const std::vector<Listed> dir = dune2_directory(entries);
    EXPECT_EQ(s.rows, browser_rows("PAK (Dune 2)b", dir, 1)) << s.transcript;
    ASSERT_FALSE(s.after.empty()) << s.transcript;
    EXPECT_EQ(s.after[0], "Extracted [A\u25D9B\u266AC\u25D8D\u25CBE\u2022F.TXT]") << s.transcript;
    EXPECT_EQ(fixtures::read_bytes(tmp.root() / entries[0].name), entries[0].data);
}

TEST_F(BrowserPipe, DefaultNamesShowTheArchivesBaseNameInItsOwnCharacters) {
    // The base name that begins a default name came from the path as typed, but was shown byte by byte as
    // code page 437 ("d├╝ke"), and the name lost its place in the field.
    const fs::path path = tmp.root() / "Düke.grp";
    ASSERT_TRUE(fixtures::write_file(
        path.string(),
        fixtures::build_grp({{"", fixtures::filled(40, 1, 31)}, {"", fixtures::filled(30, 2, 31)}})));
    const Screen s = browse("Düke.grp", kEnter);
    ASSERT_GE(s.rows.size(), 3u);
    // Right-aligned in the 55 columns before the highlight: 45 blanks and ten characters.
    EXPECT_EQ(s.rows[1].substr(0, 46 + 11 + 1), std::string(46, ' ') + "düke\\file1<") << s.transcript;
    EXPECT_EQ(fixtures::read_bytes((tmp.root() / "düke" / "file1").string()), fixtures::filled(40, 1, 31));
}

// ---- The view of an entry (v) ----

// The view's screens in a transcript: each begins with its title border ("┌─ Hex ", "┌─ Text" ...) and
// holds 25 rows; the last one is given.
std::vector<std::string> last_view_screen(const std::string& transcript) {
    const std::vector<std::string> lines = lines_of(transcript);
    std::size_t top = lines.size();
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k].rfind("\u250C\u2500 ", 0) == 0) top = k;
    if (top + 25 > lines.size()) return {};
    return {lines.begin() + static_cast<long>(top), lines.begin() + static_cast<long>(top) + 25};
}

// The expected hex row of 16 (or fewer) bytes at `at`.
std::string hex_row(std::uint32_t at, const Bytes& data) {
    char line[96];
    std::snprintf(line, sizeof line, " %08X", at);
    std::string row = line;
    row.resize(80, ' ');
    for (std::size_t k = 0; k < 16 && at + k < data.size(); ++k) {
        std::snprintf(line, sizeof line, "%02X", data[at + k]);
        row.replace(11 + 3 * k + (k >= 8 ? 1 : 0), 2, line);
        // Printable bytes only in these tests, and 0, whose glyph is a blank.
        row[61 + k] = data[at + k] == 0 ? ' ' : static_cast<char>(data[at + k]);
    }
    return trim_right(row);
}

class ViewPipe : public BrowserPipe {
protected:
    // A PWAD of a text entry, a binary one and a third.
    std::vector<fixtures::Entry> entries = {
        {"DEHACKED", fixtures::bytes_of("Patch File for DeHackEd v3.0\r\n\r\n" + std::string(100, 'x') +
                                        "\n\x01 smile\n")},
        {"BIN", fixtures::filled(4000, 0x30, 1)},
        {"LAST", fixtures::bytes_of("ABC")},
    };
    Bytes bin() const {
        Bytes b = entries[1].data;
        for (auto& c : b) c = static_cast<std::uint8_t>(0x30 + (&c - b.data()) % 64); // printable glyphs
        b[0] = 0;                                                                     // and no text
        return b;
    }
    void SetUp() override {
        entries[1].data = bin();
        ASSERT_TRUE(fixtures::write_file((tmp.root() / "v.wad").string(), fixtures::build_pwad(entries)));
    }
    Outcome run(const std::string& keys) { return run_tovrak(tmp.root(), {"v.wad"}, keys); }
};

TEST_F(ViewPipe, HexShowsSixteenBytesARowPagesWithTheListsKeysAndEscGoesBackToTheSameEntry) {
    const Bytes data = entries[1].data;
    // PgDn, Down, j and Space, then k and b back: 22 + 1 + 1 + 22 - 1 - 22 rows on.
    const Outcome r = run(kDown + "v" + kPgDn + kDown + "j " + "kb" + kEsc);
    EXPECT_EQ(r.code, 1);
    const std::vector<std::string> v = last_view_screen(r.out);
    ASSERT_EQ(v.size(), 25u) << r.out;
    EXPECT_EQ(v[0].rfind("\u250C\u2500 Hex \u2500", 0), 0u) << v[0];
    for (int k = 0; k < 22; ++k)
        EXPECT_EQ(v[1 + k], hex_row(static_cast<std::uint32_t>((23 + k) * 16), data));
    EXPECT_EQ(v[23].rfind("\u2514File: 2  Offset: " + std::to_string(12 + entries[0].data.size()) +
                              "  Size: 4000  BIN\u2500",
                          0),
              0u)
        << v[23];
    EXPECT_EQ(trim_right(v[24]), "Bytes 00000170 to 000002CF of 4000");
    // Back in the list, on the same entry; the keys after Esc act on the list again.
    const Screen list = last_browser_screen(r.out);
    std::vector<Listed> dir;
    std::uint32_t at = 12;
    for (const auto& e : entries) {
        dir.push_back({e.name, at, static_cast<std::uint32_t>(e.data.size())});
        at += static_cast<std::uint32_t>(e.data.size());
    }
    EXPECT_EQ(list.rows, browser_rows(kPwadName, dir, 2)) << r.out;

    // End shows the last full page, whose last row is short; Home the first.
    const std::vector<std::string> end = last_view_screen(run(kDown + "v" + kEnd + "q").out);
    ASSERT_EQ(end.size(), 25u);
    EXPECT_EQ(end[22], hex_row(3984, data));
    EXPECT_EQ(end[1], hex_row(3984 - 21 * 16, data));
    const std::vector<std::string> home = last_view_screen(run(kDown + "v" + kEnd + kHome + "v").out);
    ASSERT_EQ(home.size(), 25u);
    EXPECT_EQ(home[1], hex_row(0, data));
}

TEST_F(ViewPipe, TextWrapsLongLinesShowsControlBytesAsGlyphsAndTSwitchesToHex) {
    const std::vector<std::string> v = last_view_screen(run("v").out);
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(v[0].rfind("\u250C\u2500 Text, code page 437 \u2500", 0), 0u) << v[0];
    const std::vector<std::string> want = {" Patch File for DeHackEd v3.0", "", " " + std::string(78, 'x'),
                                           " " + std::string(22, 'x'), " \u263A smile"};
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(v[1 + k], want[k]) << k;
    EXPECT_EQ(v[6], "");

    const std::vector<std::string> hex = last_view_screen(run("vt").out);
    ASSERT_EQ(hex.size(), 25u);
    EXPECT_EQ(hex[0].rfind("\u250C\u2500 Hex ", 0), 0u) << hex[0];
    // Down moves one row of text: the wrapped line's two rows count as two.
    const std::vector<std::string> down = last_view_screen(run("vtt" + kDown + kDown + kDown).out);
    ASSERT_EQ(down.size(), 25u);
    EXPECT_EQ(down[1], " " + std::string(22, 'x'));
}

TEST_F(ViewPipe, SlashFindsHexBytesOrTextAndNTheNextPlace) {
    // 0x30 + k % 64: the bytes 41 42 stand at 17 and at 81, 145, ...
    const std::vector<std::string> v = last_view_screen(run(kDown + "v/41 42\r").out);
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(trim_right(v[24]), "Found at 00000011");
    EXPECT_EQ(v[1], hex_row(16, entries[1].data));
    const std::vector<std::string> again = last_view_screen(run(kDown + "v/AB\rn").out);
    ASSERT_EQ(again.size(), 25u);
    EXPECT_EQ(trim_right(again[24]), "Found at 00000051");
    const std::vector<std::string> none = last_view_screen(run(kDown + "v/zz\r").out);
    ASSERT_EQ(none.size(), 25u);
    EXPECT_EQ(trim_right(none[24]), "Not found: zz");
    const std::vector<std::string> byte = last_view_screen(run(kDown + "v/0x6f\r").out);
    ASSERT_EQ(byte.size(), 25u);
    EXPECT_EQ(trim_right(byte[24]), "Found at 0000003F");
}

TEST_F(ViewPipe, APackedEntryShowsItsUnpackedBytes) {
    Bytes data = bin();
    data.resize(1000);
    ASSERT_TRUE(fixtures::write_file(
        (tmp.root() / "dk.pak").string(),
        fixtures::build_dk_pak({{"a.bin", data}, {"b.txt", fixtures::bytes_of("b\n")}})));
    const Outcome r = run_tovrak(tmp.root(), {"dk.pak"}, "v" + kPgDn + kPgDn + kUp);
    const std::vector<std::string> v = last_view_screen(r.out);
    ASSERT_EQ(v.size(), 25u) << r.out;
    // Paging back makes the unpacking start again from the entry's start. The second PgDn stops at the
    // last full page (row 41 of 63).
    for (int k = 0; k < 22; ++k)
        EXPECT_EQ(v[1 + k], hex_row(static_cast<std::uint32_t>((40 + k) * 16), data)) << r.out;
}

// The directory claims nearly 4 GiB for an entry in a small file: the view shows the bytes the file holds
// and says how many it lacks, instead of reading past the end.
TEST_F(ViewPipe, AnEntryClaimingMoreThanTheArchiveHoldsShowsTheBytesHeld) {
    Bytes huge = fixtures::bytes_of("0123456789");
    huge.resize(60, 0); // detection reads 56 bytes
    Bytes wad = fixtures::build_pwad({{"HUGE", huge}});
    const std::size_t dir = fixtures::get_le32(wad, 8);
    fixtures::set_le32(wad, dir + 4, 0xFFFFFFF0u);
    ASSERT_TRUE(fixtures::write_file((tmp.root() / "h.wad").string(), wad));
    const Outcome r = run_tovrak(tmp.root(), {"h.wad"}, "v");
    const std::vector<std::string> v = last_view_screen(r.out);
    ASSERT_EQ(v.size(), 25u) << r.out;
    EXPECT_EQ(v[0].rfind("\u250C\u2500 Hex ", 0), 0u) << v[0];
    EXPECT_EQ(v[1].substr(0, 12), " 00000000  3");
    EXPECT_NE(v[24].find("more past the archive's end"), std::string::npos) << v[24];
}

const char* const kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

// What each kind of entry of freedoom2 shows on the transcript: a picture its size, offsets and palette,
// with the line that says it is not drawn; text its lines; a map its lumps; a sound its form.
TEST_F(ViewPipe, FreedoomsEntriesShowAsWhatTheyHold) {
    if (!fs::exists(kFreedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
    const struct {
        const char* keys;
        std::vector<std::string> rows; // rows 1 to 4 of the view
    } cases[] = {
        {"/TITLEPIC\rv",
         {"\u250C\u2500 Picture \u2500",
          " Doom picture, 320 x 200, offsets 0, 0, palette: PLAYPAL, the archive's",
          " The picture is not drawn here: the output is no terminal.", ""}},
        {"/COLORMAP\rv",
         {"\u250C\u2500 Picture \u2500", " Colour map, 256 x 34, palette: PLAYPAL, the archive's"}},
        {"/BLOOD1\rv", {"\u250C\u2500 Picture \u2500", " Flat, 64 x 64, palette: PLAYPAL, the archive's"}},
        {"/DEHACKED\rv", {"\u250C\u2500 Text, code page 437 \u2500", " Patch File for DeHackEd v3.0"}},
        {"v", {"\u250C\u2500 Map \u2500", " Map, 10 lumps", " THINGS                 1620"}},
        {"/DSPISTOL\rv", {"\u250C\u2500 Sound \u2500", " Doom sound, 22050 Hz, 8-bit, 1 channel, "}},
    };
    fs::copy_file(kFreedoom2, tmp.root() / "f2.wad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome r = run_tovrak(tmp.root(), {"f2.wad"}, c.keys);
        const std::vector<std::string> v = last_view_screen(r.out);
        ASSERT_EQ(v.size(), 25u) << r.out;
        for (std::size_t k = 0; k < c.rows.size(); ++k) EXPECT_EQ(v[k].rfind(c.rows[k], 0), 0u) << v[k];
    }
}

TEST_F(ViewPipe, AQuakePaksCfgIsTextAndAWad2TextureAPicture) {
    ASSERT_TRUE(fixtures::write_file(
        (tmp.root() / "q.pak").string(),
        fixtures::build_quake_pak({{"maps/x.bsp", fixtures::filled(300, 0, 7)},
                                   {"default.cfg", fixtures::bytes_of("bind w +forward\n")}})));
    std::vector<std::string> v = last_view_screen(run_tovrak(tmp.root(), {"q.pak"}, kDown + "v").out);
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(v[0].rfind("\u250C\u2500 Text, code page 437 ", 0), 0u) << v[0];
    EXPECT_EQ(v[1], " bind w +forward");

    // A 16 x 16 texture: its name, size, four level offsets, then the levels.
    Bytes tex;
    fixtures::put_field(tex, "WALL1", 16);
    fixtures::put_le32(tex, 16);
    fixtures::put_le32(tex, 16);
    for (std::uint32_t at : {40u, 40u + 256, 40u + 256 + 64, 40u + 256 + 64 + 16})
        fixtures::put_le32(tex, at);
    const Bytes levels = fixtures::filled(256 + 64 + 16 + 4, 1, 3);
    tex.insert(tex.end(), levels.begin(), levels.end());
    ASSERT_TRUE(
        fixtures::write_file((tmp.root() / "t.wad").string(), fixtures::build_wad2({{"WALL1", tex}})));
    v = last_view_screen(run_tovrak(tmp.root(), {"t.wad"}, "v").out);
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(v[0].rfind("\u250C\u2500 Picture ", 0), 0u) << v[0];
    EXPECT_EQ(v[1].rfind(" Quake texture, 16 x 16, palette: ", 0), 0u) << v[1];
    // t shows the raw bytes instead.
    v = last_view_screen(run_tovrak(tmp.root(), {"t.wad"}, "vt").out);
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(v[1].rfind(" 00000000  57 41 4C 4C 31 00", 0), 0u) << v[1];
}

// Pictures that do not decode soundly are data, shown in hex: never drawn from garbage.
TEST_F(ViewPipe, HostilePicturesShowAsHex) {
    Bytes past_end; // 2 x 8, both columns at 16, whose post claims 200 rows
    for (std::uint16_t v : {2, 8, 0, 0}) fixtures::put_le16(past_end, v);
    fixtures::put_le32(past_end, 16);
    fixtures::put_le32(past_end, 16);
    for (std::uint8_t b : {0, 200, 0, 1, 2, 3}) past_end.push_back(b);
    past_end.resize(60, 0);   // detection reads 56 bytes
    const Bytes empty(64, 0); // 0 x 0
    for (const Bytes& pic : {past_end, empty}) {
        ASSERT_TRUE(
            fixtures::write_file((tmp.root() / "p.wad").string(), fixtures::build_pwad({{"TITLEPIC", pic}})));
        const std::vector<std::string> v = last_view_screen(run_tovrak(tmp.root(), {"p.wad"}, "v").out);
        ASSERT_EQ(v.size(), 25u);
        EXPECT_EQ(v[0].rfind("\u250C\u2500 Hex ", 0), 0u) << v[0];
    }
}

} // namespace
