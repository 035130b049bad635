// The browser in a real terminal: the program runs in a tmux pane of a private tmux server, keys go in
// with send-keys and the screen comes back cell by cell with capture-pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "content/doom_picture.h"
#include "content/palette.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/variable_formats.h"
#include "tests/main/browser_test.h"

namespace {

using namespace browser_test;
using namespace std::chrono_literals;

// Runs a command without a shell, through env (which finds it on the path and takes variables before it),
// and gives back its standard output.
std::string capture_output(const std::vector<std::string>& args, int* code = nullptr) {
    const fixtures::RunResult r = fixtures::run_program("/usr/bin/env", args);
    if (code != nullptr) *code = r.exit_code;
    return r.out;
}

bool have_tmux() {
    int code = -1;
    capture_output({"tmux", "-V"}, &code);
    return code == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(trim_right(line));
    return lines;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s;
}

// One private tmux server with one pane of the given size, running `command` through the shell in `cwd`.
// The shell records the exit code and the terminal modes the program left, then waits to be killed, so the
// last screen stays readable.
class Pane {
public:
    Pane(const fs::path& cwd, int cols, int rows, const std::string& term, const std::string& command) :
        cwd_(cwd) {
        static std::atomic<int> serial{0};
        socket_ = "tovrak_browser_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        fs::remove(cwd / ".rc"); // left by an earlier pane in the same directory
        const fs::path conf = cwd / ".tmux.conf";
        std::ofstream(conf) << "set -g status off\nset -g default-terminal " << term << "\n";
        // The shell outlives a Ctrl-C or Ctrl-\ (a trap, unlike an ignored signal, is not passed on to the
        // program).
        const std::string script = "trap : INT QUIT; cd '" + cwd.string() + "' && " + command +
                                   "; echo $? > .rc.tmp; stty -a > .stty; mv .rc.tmp .rc; exec sleep 600";
        int code = -1;
        capture_output({"-u", "TMUX", "LC_ALL=C.UTF-8", "TERM=xterm", "tmux", "-L", socket_, "-f",
                        conf.string(), "new-session", "-d", "-x", std::to_string(cols), "-y",
                        std::to_string(rows), script},
                       &code);
        started_ = code == 0;
    }
    ~Pane() { tmux({"kill-server"}); }
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    bool started() const { return started_; }
    std::string tmux(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-u", "TMUX", "LC_ALL=C.UTF-8", "tmux", "-L", socket_};
        all.insert(all.end(), args.begin(), args.end());
        return capture_output(all);
    }
    void keys(const std::vector<std::string>& names) {
        std::vector<std::string> args = {"send-keys", "-t", "0"};
        args.insert(args.end(), names.begin(), names.end());
        tmux(args);
    }
    std::vector<std::string> screen() { return lines_of(tmux({"capture-pane", "-p", "-t", "0"})); }
    // The screen with its attributes as escape sequences (tmux writes reverse video as ESC [ 7 m).
    std::vector<std::string> screen_with_attributes() {
        return lines_of(tmux({"capture-pane", "-p", "-e", "-t", "0"}));
    }
    void resize(int cols, int rows) {
        tmux({"resize-window", "-t", "0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    }
    std::string flag(const std::string& format) {
        std::string s = tmux({"display-message", "-p", "-t", "0", format});
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

    // Waits until the screen's first rows are `want` (a terminal larger than the browser shows blank rows
    // below it); gives back the last screen seen.
    std::vector<std::string> wait_for(const std::vector<std::string>& want) {
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            got = screen();
            if (starts_with(got, want)) return got;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return got;
    }
    // Waits until the screen satisfies `ok`; gives back the last screen seen.
    template <typename Ok> std::vector<std::string> wait_until(Ok ok) {
        std::vector<std::string> got;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            got = screen();
            if (ok(got)) return got;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return got;
    }
    static bool starts_with(const std::vector<std::string>& got, const std::vector<std::string>& want) {
        if (got.size() < want.size()) return false;
        for (std::size_t k = 0; k < want.size(); ++k) {
            if (got[k] != want[k]) return false;
        }
        return true;
    }

    // The exit code, once the program has ended; -1 when it did not within the time.
    int wait_exit() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(cwd_ / ".rc")) return std::atoi(read_text(cwd_ / ".rc").c_str());
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::string stty() { return read_text(cwd_ / ".stty"); }

private:
    fs::path cwd_;
    std::string socket_;
    bool started_ = false;
};

// The terminal's line modes, as stty -a lists them: "echo" when on, "-echo" when off.
bool mode_on(const std::string& stty, const std::string& mode) {
    std::istringstream in(stty);
    std::string word;
    while (in >> word) {
        if (word == mode) return true;
    }
    return false;
}

std::string browser_command(const std::string& archive) {
    return std::string("'") + TOVRAK_BINARY + "' " + archive;
}

class BrowserPty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    }
    TempDir tmp;
};

#define EXPECT_SCREEN(pane, want)                                                                            \
    do {                                                                                                     \
        const std::vector<std::string> want_ = (want);                                                       \
        const std::vector<std::string> got_ = (pane).wait_for(want_);                                        \
        EXPECT_TRUE(Pane::starts_with(got_, want_)) << "want:\n"                                             \
                                                    << joined(want_) << "got:\n"                             \
                                                    << joined(got_);                                         \
    } while (0)

// Each step: the keys sent, then the entry they leave highlighted. Steps follow each other in one run, and
// each ends on a screen unlike the one before, so that a step is seen to be done before the next begins.
struct Step {
    std::vector<std::string> keys;
    std::uint32_t selected;
};

class BrowserPtyTerm : public BrowserPty, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrowserPtyTerm, DrawsThePageAndTurnsItAtTheEdgesOfTheKeyTable) {
    const Wad w = make_wad(tmp.root() / "forty.wad", 40);
    Pane pane(tmp.root(), 80, 25, GetParam(), browser_command("forty.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));

    // clang-format off
    const std::vector<Step> steps = {
        {{"Down"}, 2},
        {{"Up", "Up"}, 1},
        {{"End"}, 23},
        {{"Up"}, 22},
        {{"Down"}, 23},
        {{"PgUp"}, 1},
        {{"Down", "Down", "Down", "Down", "Down", "Down", "Down", "PgDn"}, 30},
        {{"PgDn", "Up"}, 29},
        {{"Home"}, 1},
        {{"Home", "F1", "Left", "Right", "x", "N", "Down"}, 2},
        {{"Q"}, 24},
        {{"H"}, 23},
        {{"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
          "Down", "Down", "Down", "Down", "Down"},
         40},
        {{"Home", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
          "Down", "Down", "Down", "Down", "Down", "Down", "Down", "PgDn", "Up"},
         39},
    };
    // clang-format on
    for (const Step& s : steps) {
        SCOPED_TRACE("after " + s.keys.back() + " to entry " + std::to_string(s.selected));
        pane.keys(s.keys);
        EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, s.selected));
    }
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

INSTANTIATE_TEST_SUITE_P(Terms, BrowserPtyTerm,
                         ::testing::Values("screen", "xterm-256color", "tmux-256color"),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& c : s) {
                                 if (c == '-') c = '_';
                             }
                             return s;
                         });

TEST_F(BrowserPty, ShowsTheOneEntryOfASecondPage) {
    const Wad w = make_wad(tmp.root() / "t.wad", 23);
    Pane pane(tmp.root(), 80, 25, "screen", browser_command("t.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
    pane.keys({"PgDn"});
    const std::vector<std::string> want = browser_screen(kPwadName, w.dir, 23);
    EXPECT_SCREEN(pane, want);
    EXPECT_EQ(want[2], std::string(79, ' ') + "\u2502");
    pane.keys({"Down", "PgDn", "End", "Up"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 22));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

TEST_F(BrowserPty, EnterWritesTheFileAndShowsItsMessagesOnRow25) {
    const Wad w = make_wad(tmp.root() / "x.wad", 30);
    Pane pane(tmp.root(), 80, 25, "screen", browser_command("x.wad"));
    ASSERT_TRUE(pane.started());
    pane.keys({"Down", "Down", "Enter"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 3, "Extracted [E2]"));
    EXPECT_EQ(fixtures::read_bytes(tmp.root() / "E2"), w.entries[2].data);
    // The page stays; moving on leaves the message where it is.
    pane.keys({"Down"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 4, "Extracted [E2]"));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

// A message longer than the message line wraps and scrolls the console; the page must not move with it.
TEST_F(BrowserPty, LongMessageOfEnterLeavesThePageInPlace) {
    const std::string name =
        "LEVEL_DATA\\MISSIONS_OF_THE_SECOND_CAMPAIGN\\BRIEFINGS_AND_MAPS\\HARKONNEN_07.TXT";
    const std::vector<fixtures::Entry> entries = {
        {"SHORT.TXT", fixtures::bytes_of("short one\n")},
        {name, fixtures::filled(100, 5, 31)},
        {"PAD.BIN", fixtures::filled(60, 9, 31)},
    };
    ASSERT_TRUE(fixtures::write_file((tmp.root() / "long.pak").string(), fixtures::build_dune2(entries)));
    const std::vector<Listed> dir = dune2_directory(entries);
    const std::string message = "Extracted [" + name + "]";
    ASSERT_GT(message.size(), 80u);

    Pane pane(tmp.root(), 80, 25, "screen", browser_command("long.pak"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen("PAK (Dune 2)b", dir, 1));
    pane.keys({"Down", "Enter"});
    // Row 25 keeps what the message left there: its part past column 80.
    EXPECT_SCREEN(pane, browser_screen("PAK (Dune 2)b", dir, 2, message.substr(80)));
    EXPECT_TRUE(fs::exists(tmp.root() / "LEVEL_DATA" / "MISSIONS_OF_THE_SECOND_CAMPAIGN" /
                           "BRIEFINGS_AND_MAPS" / "HARKONNEN_07.TXT"));
    pane.keys({"Down"});
    EXPECT_SCREEN(pane, browser_screen("PAK (Dune 2)b", dir, 3, message.substr(80)));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

// What the terminal showed before the run: a marker line from the shell, then the lines the run printed
// before its browser.
std::vector<std::string> before_browser(const std::string& archive, std::uint32_t files) {
    return {"MARKER", "", "-TovRak by the Tovrak team-", "Opening [" + archive + "]",
            " " + std::to_string(files) + " files"};
}

std::string marked_browser_command(const std::string& archive) {
    return "echo MARKER; " + browser_command(archive);
}

// The browser used to clear the shell's screen and leave its last page there.
TEST_F(BrowserPty, EscAndQGiveTheShellsScreenBackWithTheClosingLinesAndASaneTerminal) {
    for (const char* key : {"Escape", "q"}) {
        SCOPED_TRACE(key);
        TempDir dir;
        const Wad w = make_wad(dir.root() / "c.wad", 30);
        Pane pane(dir.root(), 80, 25, "screen", marked_browser_command("c.wad"));
        ASSERT_TRUE(pane.started());
        EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
        pane.keys({"Down", "Enter"});
        EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 2, "Extracted [E1]"));
        pane.keys({key});
        EXPECT_EQ(pane.wait_exit(), 1);
        // Neither the page nor its message line is left behind.
        std::vector<std::string> want = before_browser("c.wad", 30);
        for (const char* line :
             {"Closing vesk file", "Everything went fine.", "[=TovRak by (the Tovrak team)=]", ""})
            want.push_back(line);
        want.resize(25);
        EXPECT_SCREEN(pane, want);
        const std::string modes = pane.stty();
        EXPECT_TRUE(mode_on(modes, "echo")) << modes;
        EXPECT_TRUE(mode_on(modes, "icanon")) << modes;
        EXPECT_TRUE(mode_on(modes, "isig")) << modes;
    }
}

TEST_F(BrowserPty, CtrlCAndCtrlBackslashEndWith128PlusTheSignalAndGiveTheShellsScreenBackSane) {
    // Ctrl-\ (SIGQUIT) used to end the program with the terminal left raw, without echo.
    const struct {
        const char* key;
        int code;
    } cases[] = {{"C-c", 130}, {"C-\\", 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TempDir dir;
        const Wad w = make_wad(dir.root() / "i.wad", 5);
        Pane pane(dir.root(), 80, 25, "xterm-256color", marked_browser_command("i.wad"));
        ASSERT_TRUE(pane.started());
        EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
        pane.keys({c.key});
        EXPECT_EQ(pane.wait_exit(), c.code);
        // The shell may add its word on the signal ("Quit") below; nothing of the page is left.
        const std::vector<std::string> before = before_browser("i.wad", 5);
        EXPECT_SCREEN(pane, before);
        const std::vector<std::string> got = pane.screen();
        for (std::size_t k = before.size(); k < got.size(); ++k) {
            EXPECT_EQ(got[k].find("\u2502"), std::string::npos) << joined(got);
            EXPECT_EQ(got[k].find("Page:"), std::string::npos) << joined(got);
        }
        const std::string modes = pane.stty();
        EXPECT_TRUE(mode_on(modes, "echo")) << modes;
        EXPECT_TRUE(mode_on(modes, "icanon")) << modes;
    }
}

// A stop from outside (SIGSTOP) is seen by no handler; while the job stood, the shell had the terminal in
// its own modes and drew over the screen. After the continue the browser used to run in cooked mode with
// echo on, not repainted, so the Enter a user pressed to get it going extracted an entry.
TEST_F(BrowserPty, AfterAStopFromOutsideAndAContinueRawModeAndTheWholeScreenComeBack) {
    const Wad w = make_wad(tmp.root() / "c.wad", 40);
    Pane pane(tmp.root(), 80, 25, "screen",
              "sh -c 'echo $$ > .pid; exec \"$0\" c.wad' '" + std::string(TOVRAK_BINARY) + "'");
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
    const pid_t pid = std::atoi(read_text(tmp.root() / ".pid").c_str());
    ASSERT_GT(pid, 0);
    const std::string tty = pane.flag("#{pane_tty}");
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto state = [&] {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    };
    for (int k = 0; k < 500 && state() != 'T'; ++k) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(state(), 'T');
    // What a shell does meanwhile: its own modes, and its lines over the screen.
    int code = -1;
    capture_output({"stty", "-F", tty, "sane"}, &code);
    ASSERT_EQ(code, 0);
    std::ofstream(tty) << "\x1b[H\x1b[2J[1]+  Stopped\r\n$ fg\r\n" << std::flush;
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
    const std::string modes = capture_output({"stty", "-a", "-F", tty});
    EXPECT_TRUE(mode_on(modes, "-echo")) << modes;
    EXPECT_TRUE(mode_on(modes, "-icanon")) << modes;
    // Keys act at once again, without a line end.
    pane.keys({"Down"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 2));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
    EXPECT_FALSE(fs::exists(tmp.root() / "E0"));
}

// On a terminal smaller than the screen the browser used to show nothing useful: at 40 x 15 no name (they
// stand right-aligned before column 57) and a blank highlight; at 60 x 12 the highlight could lie below the
// rows in view, which did not follow it.
TEST_F(BrowserPty, OnSmallTerminalsTheHighlightedNameTheStatusAndTheMessageStayInView) {
    make_wad(tmp.root() / "v.wad", 40);
    const struct { int cols, rows; } sizes[] = {{40, 15}, {60, 12}, {20, 5}, {30, 8}};
    const std::vector<Step> steps = {
        {{"Down"}, 2},  {std::vector<std::string>(15, "Down"), 17},
        {{"PgDn"}, 39}, {{"Up"}, 38},
        {{"Home"}, 1},  {{"End"}, 23},
        {{"k"}, 22},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
        Pane pane(tmp.root(), size.cols, size.rows, "screen", browser_command("v.wad"));
        ASSERT_TRUE(pane.started());
        // The highlighted entry's name and mark on the one row with a mark, the status row above the message
        // row at the bottom, with the entry's number where the width allows it.
        auto in_view = [&](std::uint32_t selected, const std::string& message) {
            return [=](const std::vector<std::string>& got) {
                if (got.size() != static_cast<std::size_t>(size.rows)) return false;
                int marks = 0;
                bool named = false;
                for (const std::string& row : got) {
                    if (row.find('<') == std::string::npos) continue;
                    ++marks;
                    const std::string name = "E" + std::to_string(selected - 1) + "<";
                    const std::size_t at = row.find(name);
                    named = at != std::string::npos && (at == 0 || row[at - 1] == ' ');
                }
                const std::string& status = got[got.size() - 2];
                const std::string page = std::to_string((selected - 1) / 22 + 1);
                const bool numbered = size.cols < 30 || status.find("File: " + std::to_string(selected) +
                                                                    "/40") != std::string::npos;
                return marks == 1 && named && numbered &&
                       status.rfind("\u2514Page: " + page + "/2", 0) == 0 && got.back() == message;
            };
        };
        std::vector<std::string> got = pane.wait_until(in_view(1, ""));
        EXPECT_TRUE(in_view(1, "")(got)) << joined(got);
        for (const Step& step : steps) {
            SCOPED_TRACE("after " + step.keys.back() + " to entry " + std::to_string(step.selected));
            pane.keys(step.keys);
            got = pane.wait_until(in_view(step.selected, ""));
            EXPECT_TRUE(in_view(step.selected, "")(got)) << joined(got);
        }
        pane.keys({"Enter"});
        got = pane.wait_until(in_view(22, "Extracted [E21]"));
        EXPECT_TRUE(in_view(22, "Extracted [E21]")(got)) << joined(got);
        pane.keys({"Escape"});
        EXPECT_EQ(pane.wait_exit(), 1);
    }
}

// Rows 2 to 25 of the browser: what a terminal of 24 rows shows.
std::vector<std::string> without_top_row(std::vector<std::string> rows) {
    rows.erase(rows.begin());
    return rows;
}

// On 80 x 24 the message line used to lie below the terminal, so Enter gave no sign of its work.
TEST_F(BrowserPty, On80By24TheEntriesTheStatusAndTheMessageLineAreShownAndAResizeRedraws) {
    const Wad w = make_wad(tmp.root() / "s.wad", 40);
    Pane pane(tmp.root(), 80, 24, "tmux-256color", browser_command("s.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 1)));
    pane.keys({"Down", "Down", "Enter"});
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 3, "Extracted [E2]")));
    pane.keys({"/", "z", "z", "Enter"});
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 3, "Not found: zz")));

    pane.resize(80, 25);
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 3, "Not found: zz"));
    pane.resize(120, 40);
    std::vector<std::string> want = browser_screen(kPwadName, w.dir, 3, "Not found: zz");
    want.resize(40);
    EXPECT_SCREEN(pane, want);
    pane.resize(80, 24);
    pane.keys({"PgDn"});
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 25, "Not found: zz")));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

TEST_F(BrowserPty, SlashFindsANameOnALaterPageAndNTheNextOne) {
    const Wad w = make_wad(tmp.root() / "f.wad", 40);
    Pane pane(tmp.root(), 80, 25, "xterm-256color", browser_command("f.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
    pane.keys({"Down", "Down", "Down", "Down", "Down", "/", "e"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 6, "Find: e"));
    pane.keys({"3", "Enter"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 31, "Find: e3"));
    pane.keys({"n"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 32, "Find: e3"));
    pane.keys({"/", "x", "Escape"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 32, "Find: e3"));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

TEST_F(BrowserPty, TheHighlightedEntryIsInReverseVideo) {
    const Wad w = make_wad(tmp.root() / "r.wad", 5);
    Pane pane(tmp.root(), 80, 25, "screen", browser_command("r.wad"));
    ASSERT_TRUE(pane.started());
    pane.keys({"Down"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 2));
    const std::vector<std::string> rows = pane.screen_with_attributes();
    ASSERT_GE(rows.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const bool reverse = rows[k].find("\x1b[7m") != std::string::npos;
        EXPECT_EQ(reverse, k == 2) << "row " << k + 1 << ": " << rows[k];
    }
    // Columns 2 to 78, the entry's line.
    const std::string line = " \x1b[7m" + std::string(53, ' ') + "E1<        15          4\x1b[0m";
    EXPECT_EQ(rows[2].rfind(line, 0), 0u) << rows[2];
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

// Keys from the terminal and the screen into a pipe used to run the browser unseen, waiting for keys.
TEST_F(BrowserPty, WithStandardOutputAPipeTheBrowserEndsAtOnceAndSaysWhy) {
    make_wad(tmp.root() / "p.wad", 5);
    Pane pane(tmp.root(), 80, 25, "screen",
              "set -o pipefail; " + browser_command("p.wad") + " | cat > out.txt");
    ASSERT_TRUE(pane.started());
    EXPECT_EQ(pane.wait_exit(), 1);
    const std::vector<std::string> out = lines_of(read_text(tmp.root() / "out.txt"));
    EXPECT_EQ(out, (std::vector<std::string>{
                       "-TovRak by the Tovrak team-", "Opening [p.wad]", " 5 files",
                       "No browser: standard output is not a terminal. List with L, or GL FILE."}));
    // Standard error stays on the terminal.
    const std::vector<std::string> shown = pane.screen();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].rfind("tovrak: p.wad: standard output is not a terminal", 0), 0u) << joined(shown);
}

TEST_F(BrowserPty, ApplicationCursorKeysMoveTheHighlight) {
    const Wad w = make_wad(tmp.root() / "a.wad", 30);
    // The shell switches the terminal's cursor keys to their application form before the program runs.
    Pane pane(tmp.root(), 80, 25, "xterm-256color", "printf '\\033[?1h'; " + browser_command("a.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 1));
    const bool application = pane.flag("#{keypad_cursor_flag}") == "1";
    pane.keys({"Down", "Down", "Down", "Up"});
    EXPECT_SCREEN(pane, browser_screen(kPwadName, w.dir, 3));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
    if (!application) std::printf("note: the terminal was not left in application cursor mode\n");
}

TEST_F(BrowserPty, LargerTerminalShowsTheScreenAtTheTopLeft) {
    const Wad w = make_wad(tmp.root() / "big.wad", 40);
    Pane pane(tmp.root(), 120, 40, "screen", browser_command("big.wad"));
    ASSERT_TRUE(pane.started());
    std::vector<std::string> want = browser_screen(kPwadName, w.dir, 1);
    want.resize(40);
    EXPECT_SCREEN(pane, want);
    pane.keys({"End"});
    want = browser_screen(kPwadName, w.dir, 23);
    want.resize(40);
    EXPECT_SCREEN(pane, want);
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

// ---- The view of an entry (v) ----

bool row_starts(const std::vector<std::string>& got, std::size_t row, const std::string& text) {
    return got.size() > row && got[row].rfind(text, 0) == 0;
}

// v opens the view; Esc, q and v each give the list back with the same entry highlighted, and the list's
// keys act as before. On 80 x 24 the view's top border gives way and its page, status and message rows show.
TEST_F(BrowserPty, EscQAndVLeaveTheViewForTheSameEntryOfTheList) {
    const Wad w = make_wad(tmp.root() / "w.wad", 40);
    Pane pane(tmp.root(), 80, 24, "tmux-256color", browser_command("w.wad"));
    ASSERT_TRUE(pane.started());
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 1)));
    pane.keys({"PgDn", "Down"});
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 24)));
    for (const char* key : {"Escape", "q", "v"}) {
        SCOPED_TRACE(key);
        pane.keys({"v"});
        // E23 holds 26 bytes, 23 + 31 k modulo 256.
        const auto view = [](const std::vector<std::string>& got) {
            return got.size() == 24 && row_starts(got, 0, " 00000000  17 36 55 74") &&
                   row_starts(got, 1, " 00000010  07 26") && got[2].empty() &&
                   row_starts(got, 22, "\u2514File: 24  Offset: ") &&
                   got[22].find("Size: 26  E23\u2500") != std::string::npos &&
                   row_starts(got, 23, "Bytes 00000000 to 00000019 of 26");
        };
        const std::vector<std::string> got = pane.wait_until(view);
        EXPECT_TRUE(view(got)) << joined(got);
        pane.keys({key});
        EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 24)));
    }
    pane.keys({"Up"});
    EXPECT_SCREEN(pane, without_top_row(browser_screen(kPwadName, w.dir, 23)));
    pane.keys({"Escape"});
    EXPECT_EQ(pane.wait_exit(), 1);
}

// A smaller terminal shows the view's first rows and columns with the status and message rows at its
// bottom, and pages by as many rows as it shows; Ctrl-C inside the view gives the shell's screen back sane.
TEST_F(BrowserPty, OnASmallTerminalTheViewPagesByTheRowsShownAndCtrlCLeavesItSane) {
    std::vector<fixtures::Entry> entries = {{"BIG", fixtures::filled(4096, 0, 1)}};
    ASSERT_TRUE(fixtures::write_file((tmp.root() / "b.wad").string(), fixtures::build_pwad(entries)));
    Pane pane(tmp.root(), 40, 10, "screen", marked_browser_command("b.wad"));
    ASSERT_TRUE(pane.started());
    const auto listed = [](const std::vector<std::string>& got) {
        return std::any_of(got.begin(), got.end(),
                           [](const std::string& r) { return r.find("BIG<") != std::string::npos; });
    };
    EXPECT_TRUE(listed(pane.wait_until(listed)));
    pane.keys({"v"});
    // 8 rows of bytes, the status and the message rows.
    const auto paged = [](int first_row) {
        return [=](const std::vector<std::string>& got) {
            char want[16];
            std::snprintf(want, sizeof want, " %08X", first_row * 16);
            return got.size() == 10 && row_starts(got, 0, want) && row_starts(got, 8, "\u2514File: 1") &&
                   row_starts(got, 9, "Bytes ");
        };
    };
    std::vector<std::string> got = pane.wait_until(paged(0));
    EXPECT_TRUE(paged(0)(got)) << joined(got);
    pane.keys({"PgDn"});
    got = pane.wait_until(paged(8));
    EXPECT_TRUE(paged(8)(got)) << joined(got);
    pane.keys({"C-c"});
    EXPECT_EQ(pane.wait_exit(), 130);
    EXPECT_SCREEN(pane, before_browser("b.wad", 1));
    got = pane.screen();
    for (const std::string& row : got) EXPECT_EQ(row.find("00000"), std::string::npos) << joined(got);
    const std::string modes = pane.stty();
    EXPECT_TRUE(mode_on(modes, "echo")) << modes;
    EXPECT_TRUE(mode_on(modes, "icanon")) << modes;
}

// A cell as capture-pane -e gives it back: its character and its colours, each -1 for the terminal's own,
// kRgb and the colour, or kTable and a number of the 256-colour table.
constexpr int kRgb = 1 << 24;
constexpr int kTable = 1 << 25;
struct ShownCell {
    std::string ch;
    int fg = -1, bg = -1;
};

// The cells of a captured screen; the colours carry on from one line to the next, as tmux writes them.
std::vector<std::vector<ShownCell>> cells_of(const std::string& captured) {
    std::vector<std::vector<ShownCell>> rows(1);
    int fg = -1, bg = -1;
    for (std::size_t i = 0; i < captured.size();) {
        const auto c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            const std::size_t end = captured.find('m', i);
            std::vector<int> p;
            std::istringstream in(captured.substr(i + 2, end - i - 2));
            for (std::string n; std::getline(in, n, ';');) p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
            if (p.empty()) p.push_back(0);
            for (std::size_t k = 0; k < p.size(); ++k) {
                int* which = p[k] == 38 ? &fg : p[k] == 48 ? &bg : nullptr;
                if (which != nullptr && k + 4 < p.size() + 0 && p[k + 1] == 2) {
                    *which = kRgb | p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
                    k += 4;
                } else if (which != nullptr && k + 2 < p.size() && p[k + 1] == 5) {
                    *which = kTable | p[k + 2];
                    k += 2;
                } else if (p[k] == 0) {
                    fg = bg = -1;
                } else if (p[k] == 39) {
                    fg = -1;
                } else if (p[k] == 49) {
                    bg = -1;
                }
            }
            i = end + 1;
        } else {
            std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            rows.back().push_back({captured.substr(i, n), fg, bg});
            i += n;
        }
    }
    return rows;
}

// The colours of xterm's 256-colour table from 16 on: a 6 x 6 x 6 cube and 24 greys.
std::array<int, 3> table_colour(int n) {
    static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
    if (n >= 232) return {8 + 10 * (n - 232), 8 + 10 * (n - 232), 8 + 10 * (n - 232)};
    n -= 16;
    return {kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]};
}

int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// TITLEPIC of freedoom2 and PLAYPAL's first palette, read from the WAD's own directory and decoded.
struct Titlepic {
    content::Picture picture;
    content::Palette palette;
    std::array<int, 3> rgb(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t i = picture.index[y * picture.width + x];
        return {palette.rgb[3 * i], palette.rgb[3 * i + 1], palette.rgb[3 * i + 2]};
    }
};

bool load_titlepic(const fs::path& wad_path, Titlepic& t) {
    const Bytes wad = fixtures::read_bytes(wad_path.string());
    const std::uint32_t count = fixtures::get_le32(wad, 4);
    const std::uint32_t dir = fixtures::get_le32(wad, 8);
    bool pic = false, pal = false;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t e = dir + 16 * std::size_t{k};
        const std::string name(reinterpret_cast<const char*>(&wad[e + 8]),
                               strnlen(reinterpret_cast<const char*>(&wad[e + 8]), 8));
        const content::Bytes lump(&wad[fixtures::get_le32(wad, e)], fixtures::get_le32(wad, e + 4));
        if (name == "TITLEPIC") pic = content::decode_doom_picture(lump, t.picture);
        if (name == "PLAYPAL") pal = content::read_palette(lump, content::PaletteFrom::Archive, t.palette);
    }
    return pic && pal;
}

// The view of TITLEPIC in tmux: each cell of the picture shows the upper half block in the colour of the
// decoded pixel at its upper half, on the colour of the one at its lower half, the picture scaled to the
// terminal above its two bottom rows. 24-bit colours where COLORTERM says so, else the nearest of the
// 256-colour table; Esc gives the list back on TITLEPIC.
TEST_F(BrowserPty, TheViewDrawsTitlepicInThePalettesColoursAtTheCellsPlaces) {
    if (!fs::exists("/usr/share/games/doom/freedoom2.wad")) GTEST_SKIP() << "freedoom2.wad is not installed";
    fs::copy_file("/usr/share/games/doom/freedoom2.wad", tmp.root() / "f2.wad");
    Titlepic t;
    ASSERT_TRUE(load_titlepic(tmp.root() / "f2.wad", t));
    ASSERT_EQ(t.picture.width, 320u);
    const struct {
        int cols, rows;
        bool direct;
    } cases[] = {{80, 24, true}, {120, 40, true}, {80, 24, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) +
                     (c.direct ? " 24-bit" : " 256"));
        const std::string env = c.direct ? "env COLORTERM=truecolor " : "env -u COLORTERM ";
        Pane pane(tmp.root(), c.cols, c.rows, "tmux-256color", env + browser_command("f2.wad"));
        ASSERT_TRUE(pane.started());
        auto holds = [](const std::string& text) {
            return [=](const std::vector<std::string>& got) {
                return std::any_of(got.begin(), got.end(),
                                   [&](const std::string& r) { return r.find(text) != std::string::npos; });
            };
        };
        EXPECT_TRUE(holds("MAP01<")(pane.wait_until(holds("MAP01<"))));
        pane.keys({"/", "TITLEPIC", "Enter"});
        EXPECT_TRUE(holds("TITLEPIC<")(pane.wait_until(holds("TITLEPIC<"))));
        pane.keys({"v"});
        const auto drawn = [&](const std::vector<std::string>& got) {
            return got.size() == static_cast<std::size_t>(c.rows) &&
                   got.back().rfind("320 x 200, offsets 0, 0", 0) == 0;
        };
        EXPECT_TRUE(drawn(pane.wait_until(drawn)));
        const std::vector<std::vector<ShownCell>> cells =
            cells_of(pane.tmux({"capture-pane", "-p", "-e", "-t", "0"}));
        // The largest size of the picture's proportions within cols x 2 (rows - 2) pixels.
        const int room = 2 * (c.rows - 2);
        const int w = c.cols * 200 <= room * 320 ? c.cols : room * 320 / 200;
        const int h = c.cols * 200 <= room * 320 ? c.cols * 200 / 320 : room;
        int wrong = 0;
        std::string first;
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; ++x) {
                const auto sx = static_cast<std::uint32_t>(x * 320 / w);
                const std::array<int, 3> upper = t.rgb(sx, static_cast<std::uint32_t>(y * 200 / h));
                const ShownCell* cell = static_cast<std::size_t>(y / 2) < cells.size() &&
                                                static_cast<std::size_t>(x) < cells[y / 2].size()
                                            ? &cells[y / 2][x]
                                            : nullptr;
                bool ok = cell != nullptr && cell->ch == "\u2580";
                if (ok && c.direct) {
                    ok = cell->fg == (kRgb | upper[0] << 16 | upper[1] << 8 | upper[2]);
                    if (y + 1 < h) {
                        const std::array<int, 3> lower =
                            t.rgb(sx, static_cast<std::uint32_t>((y + 1) * 200 / h));
                        ok = ok && cell->bg == (kRgb | lower[0] << 16 | lower[1] << 8 | lower[2]);
                    }
                } else if (ok) {
                    // The nearest colour of the table: none of the others lies closer.
                    ok = (cell->fg & kTable) != 0 && (cell->fg & 0xFF) >= 16;
                    for (int n = 16; ok && n < 256; ++n)
                        ok = distance(upper, table_colour(cell->fg & 0xFF)) <=
                             distance(upper, table_colour(n));
                }
                if (!ok && wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y / 2);
            }
        }
        EXPECT_EQ(wrong, 0) << "first wrong cell at " << first;
        pane.keys({"Escape"});
        EXPECT_TRUE(holds("TITLEPIC<")(pane.wait_until(holds("TITLEPIC<"))));
        pane.keys({"Escape"});
        EXPECT_EQ(pane.wait_exit(), 1);
    }
}

} // namespace
