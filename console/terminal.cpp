// Terminal modes and signals. The handlers use only async-signal-safe calls: tcsetattr, tcgetpgrp, getpgrp,
// write, sigaction, sigprocmask, raise, and the registered exit and final output hooks, which are held to
// the same rule.
#include "console/terminal.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace con::term {
namespace {

termios saved{};
termios raw{};
volatile std::sig_atomic_t have_saved = 0;
volatile std::sig_atomic_t raw_on = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t resumed = 0;
int wake_pipe[2] = {-1, -1};
bool installed = false;

char exit_seq[32];
volatile std::sig_atomic_t exit_seq_len = 0;

std::atomic<void (*)()> exit_hook{nullptr};
std::atomic<void (*)()> final_output_hook{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read inside a signal handler");

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void wake() {
    if (wake_pipe[1] >= 0) {
        const char b = 'w';
        [[maybe_unused]] const ssize_t w = ::write(wake_pipe[1], &b, 1);
    }
}

// Puts the terminal back as the user had it and leaves the screen usable.
void restore_for_signal() {
    if (raw_on != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    const auto n = static_cast<std::size_t>(exit_seq_len);
    if (n > 0) write_all(STDOUT_FILENO, exit_seq, n);
}

void set_handler(int sig, void (*fn)(int)) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Takes the signal's default action now, the terminal restored first; gives back the set that holds the
// signal, unblocked for the action since a handler runs with its own signal blocked.
sigset_t raise_default(int sig) {
    restore_for_signal();
    set_handler(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    return s;
}

void on_terminate(int sig) {
    const int saved_errno = errno;
    if (void (*hook)() = exit_hook.load()) hook();
    if (void (*hook)() = final_output_hook.load()) hook();
    // End as the signal itself would, so a shell sees 128 + its number and stops a loop on Ctrl-C.
    raise_default(sig);
    errno = saved_errno;
    _exit(128 + sig);
}

void on_stop(int sig) {
    const int saved_errno = errno;
    const sigset_t s = raise_default(sig); // stops here until the job is continued
    sigprocmask(SIG_BLOCK, &s, nullptr);
    set_handler(sig, on_stop);
    if (raw_on != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    resumed = 1; // the exit sequence put the full-screen view away: take it again
    resized = 1; // the shell has drawn over the screen: redraw it whole
    wake();
    errno = saved_errno;
}

// The job goes on after a stop that no handler saw (SIGSTOP from outside): the shell has had the terminal
// meanwhile, in its own modes, and has drawn over the screen. Raw mode again, only when the terminal is
// the job's (a job sent on in the background leaves it to the shell), and a full redraw.
void on_cont(int) {
    const int saved_errno = errno;
    if (raw_on != 0 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    resized = 1;
    wake();
    errno = saved_errno;
}

void on_winch(int) {
    const int saved_errno = errno;
    resized = 1;
    wake();
    errno = saved_errno;
}

} // namespace

void install_signals() {
    if (installed) return;
    installed = true;
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal the caller chose to ignore stays ignored (nohup, background jobs).
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) set_handler(sig, on_terminate);
    }
    if (::isatty(STDIN_FILENO) != 0 || ::isatty(STDOUT_FILENO) != 0) {
        struct sigaction old {};
        sigaction(SIGTSTP, nullptr, &old);
        if (old.sa_handler != SIG_IGN) set_handler(SIGTSTP, on_stop);
        set_handler(SIGWINCH, on_winch);
        set_handler(SIGCONT, on_cont);
    }
}

void raw_begin() {
    if (raw_on != 0 || ::isatty(STDIN_FILENO) == 0) return;
    if (have_saved == 0) {
        if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
        have_saved = 1;
    }
    raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_on = 1; // before the change, so a signal in between restores
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) raw_on = 0;
}

void raw_end() {
    if (raw_on == 0) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw_on = 0;
}

void set_exit_sequence(std::string_view bytes) {
    exit_seq_len = 0;
    const std::size_t n = bytes.size() < sizeof exit_seq ? bytes.size() : sizeof exit_seq - 1;
    if (n > 0) std::memcpy(exit_seq, bytes.data(), n);
    exit_seq_len = static_cast<std::sig_atomic_t>(n);
}

bool take_resized() {
    if (resized == 0) return false;
    resized = 0;
    return true;
}

bool take_resumed() {
    if (resumed == 0) return false;
    resumed = 0;
    return true;
}

int wake_fd() { return wake_pipe[0]; }

void set_exit_hook(void (*hook)()) { exit_hook.store(hook); }
void set_final_output_hook(void (*hook)()) { final_output_hook.store(hook); }

void drain_wake() {
    if (wake_pipe[0] < 0) return;
    char buf[64];
    while (::read(wake_pipe[0], buf, sizeof buf) > 0) {}
}

void size(int fd, int& cols, int& rows) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
        return;
    }
    cols = 80;
    rows = 25;
}

bool locale_is_cp437() {
    // Only the code set is wanted: the program's own character handling stays in the "C" locale.
    const char* prev = std::setlocale(LC_CTYPE, nullptr);
    const std::string keep = prev != nullptr ? prev : "C";
    bool cp437 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* cs = nl_langinfo(CODESET);
        if (cs != nullptr) {
            const std::string_view v(cs);
            cp437 = v == "CP437" || v == "IBM437" || v == "IBM-437" || v == "cp437" || v == "437";
        }
    }
    std::setlocale(LC_CTYPE, keep.c_str());
    return cp437;
}

} // namespace con::term
