/*
 * Checks the console in two ways: screen, cursor and key queue inside the test process, and
 * start-up, shutdown and signals in forked children. The in-process tests share one console state,
 * so each begins with con::reset(). The tests of terminal settings hand a body to run_on_pty,
 * which runs it on a pseudo-terminal and gives back wait status, settings and output to compare. A
 * child must never return into the test runner, so each one ends by a signal, con::exit or _exit.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(Console, PrintfWritesTextLongerThanItsBuffer) {
    con::reset();
    const std::string name(2000, 'n');
    con::printf("[%s]", name.c_str());
    // 2002 columns: the last row holds the last two.
    EXPECT_EQ(con::row_text(25), "n]");
    EXPECT_EQ(con::row_text(24), std::string(80, 'n'));
    // 2002 characters are 25 full rows of 80 and two more, which leaves the cursor in column 3.
    EXPECT_EQ(con::wherex(), 3);
}

TEST(Console, KeysWaitingAreNotConsumedByKbhit) {
    con::reset();
    // The Page Down sequence is read as two values, 0 and then the scan code 'Q'; the plain 'x'
    // behind it is read as itself.
    con::feed_keys("\x1b[6~x");
    EXPECT_TRUE(con::kbhit());
    EXPECT_TRUE(con::kbhit());
    EXPECT_EQ(con::getch(), 0);
    EXPECT_TRUE(con::kbhit()); // the scan code is still waiting
    EXPECT_EQ(con::getch(), 'Q');
    EXPECT_EQ(con::getch(), 'x');
    // With the fed keys used up, getch gives 27 (Esc).
    EXPECT_EQ(con::getch(), 27);
}

// Runs `body` in a child whose standard input and output are a fresh pseudo-terminal; returns the child's
// wait status and the terminal's settings after it ended.
struct PtyRun {
    int status = 0;
    termios after{};
    std::string output;
};

PtyRun run_on_pty(void (*body)()) {
    PtyRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    const int keep = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY); // the settings outlive the child
    EXPECT_GE(keep, 0);
    termios before{};
    tcgetattr(keep, &before);
    // The terminal has to start in line mode, or finding it in that mode afterwards would prove
    // nothing.
    EXPECT_NE(before.c_lflag & ICANON, 0U);
    const pid_t pid = fork();
    if (pid == 0) {
        ::setsid();
        // Opened without O_NOCTTY after setsid, so that the terminal can become the child's
        // controlling one.
        const int s = ::open(slave_name.c_str(), O_RDWR);
        ::dup2(s, 0);
        ::dup2(s, 1);
        body();
        // Reached only if the body returns. _exit skips the exit handlers inherited from the test
        // runner, and 99 is a code that no case expects.
        _exit(99);
    }
    // Output is collected only after the child has ended, so whatever a body writes must fit in
    // the terminal's own buffer; otherwise child and parent would wait for each other.
    waitpid(pid, &run.status, 0);
    tcgetattr(keep, &run.after);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    // `keep` still holds the other side open, so a blocking read would wait here once the output
    // is used up; non-blocking, it returns -1 and ends the loop.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        run.output.append(buf, static_cast<std::size_t>(n));
    ::close(keep);
    ::close(master);
    return run;
}

bool sane(const termios& t) {
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ISIG) != 0;
}

// The full screen drawn in raw mode, then Ctrl-C.
void interrupt_full_screen() {
    con::init();
    con::keyboard_begin();
    con::clrscr();
    con::printf("browser");
    // Sends the text out before the signal; a later test looks for "browser" in the output.
    con::flush();
    std::raise(SIGINT);
}

TEST(Console, EveryWayOutRestoresTheTerminal) {
    struct Case {
        const char* what;
        void (*body)();
        bool signalled;
        int code; // exit code, or the signal's number
    };
    // clang-format off
    const Case cases[] = {
        {"Ctrl-C (SIGINT) in raw mode", interrupt_full_screen, true, SIGINT},
        {"SIGTERM", [] {
             con::init();
             con::keyboard_begin();
             std::raise(SIGTERM);
         },
         true, SIGTERM},
        // Ctrl-\ used to leave the terminal raw.
        {"SIGQUIT (Ctrl-\\) in the full screen", [] {
             // SIGQUIT dumps core by default; a limit of 0 keeps the test from leaving a core
             // file.
             const rlimit no_core{0, 0};
             setrlimit(RLIMIT_CORE, &no_core);
             con::init();
             con::keyboard_begin();
             con::clrscr();
             con::flush();
             std::raise(SIGQUIT);
         },
         true, SIGQUIT},
        {"the exit operation", [] {
             con::init();
             con::keyboard_begin();
             con::exit(3);
         },
         false, 3},
        {"the assertion report", [] {
             con::init();
             con::keyboard_begin();
             con::printf("Assertion failed: x, file VESKFS, line 1\n");
             con::finish();
             std::abort();
         },
         true, SIGABRT},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PtyRun run = run_on_pty(c.body);
        if (c.signalled) {
            // The child must die of the signal itself; catching it and exiting with a code would
            // fail here.
            ASSERT_TRUE(WIFSIGNALED(run.status));
            EXPECT_EQ(WTERMSIG(run.status), c.code); // a shell reports 128 + the number
        } else {
            ASSERT_TRUE(WIFEXITED(run.status));
            EXPECT_EQ(WEXITSTATUS(run.status), c.code);
        }
        EXPECT_TRUE(sane(run.after));
    }
}

TEST(Console, AnInterruptedFullScreenGivesTheUsersScreenBackWithItsCursor) {
    const PtyRun run = run_on_pty(interrupt_full_screen);
    const std::size_t drawn = run.output.find("browser");
    ASSERT_NE(drawn, std::string::npos);
    // Attributes off, cursor shown, home, clear, then back from the alternate screen. The clear
    // comes before the switch, so it wipes the alternate screen and not the user's.
    const std::string leave = "\x1b[m\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";
    EXPECT_EQ(run.output.substr(run.output.size() - leave.size()), leave);
    EXPECT_GT(run.output.size() - leave.size(), drawn);
}

TEST(Console, AClosedPipeStopsTheOutputButNotTheProgram) {
    int fd[2];
    ASSERT_EQ(::pipe(fd), 0);
    ::close(fd[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(fd[1], 1);
        con::init();
        // Enough lines to overrun any output buffer, so writes do hit the closed pipe. Code 7
        // shows that the loop ran to its end, where an unhandled SIGPIPE would have killed the
        // child.
        for (int k = 0; k < 100000; ++k) con::printf("line %d\n", k);
        con::exit(7);
    }
    ::close(fd[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
