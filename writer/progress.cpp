// The progress line of a write; see progress.h.
#include "writer/progress.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace commit {
namespace {

using Clock = std::chrono::steady_clock;

// The moment counts from the run's start, as X's does from its first entry: reading what goes in takes its
// share of the wait.
const Clock::time_point g_started = Clock::now();

struct State {
    const char* word = "B";
    bool live = false;
    bool on = false;
    bool shown = false;
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    Clock::time_point last{};
};

State g;

} // namespace

void progress_word(const char* word) { g.word = word; }

WriteProgress::WriteProgress(std::uint64_t total) {
    g.live = true;
    g.on = ::isatty(2) == 1;
    g.shown = false;
    g.total = total;
    g.done = 0;
}

WriteProgress::~WriteProgress() {
    if (g.shown) std::fputs("\r\033[K", stderr);
    g.live = false;
    g.shown = false;
}

void progress_add(std::uint64_t n) {
    if (!g.live || !g.on) return;
    g.done += n;
    const auto now = Clock::now();
    if (now - g_started < std::chrono::milliseconds(500) || now - g.last < std::chrono::milliseconds(100))
        return;
    g.last = now;
    const std::uint64_t done = g.done < g.total ? g.done : g.total;
    const unsigned percent = g.total == 0 ? 100 : static_cast<unsigned>(done * 100 / g.total);
    std::fprintf(stderr, "\rtovrak: %s: %u%% (%llu of %llu bytes written)", g.word, percent,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(g.total));
    g.shown = true;
}

} // namespace commit
