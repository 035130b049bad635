// The console's output path: a listing prints "|" per directory entry, so a million entries must cost
// almost nothing; the message line is rewritten now and then.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "console/console.h"

namespace {

constexpr int kEntries = 1000000;

void listing(benchmark::State& state, con::TestRenderer kind) {
    const int null = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        con::attach_for_test(kind, null);
        con::printf("Files count: %d\n", kEntries);
        for (int k = 0; k < kEntries; ++k) {
            con::write("|", 1);
            if (k % 10000 == 0) {
                // A Msg-like rewrite of the message line.
                con::gotoxy(1, con::kRows);
                con::printf("Extracted [MAP%05d]%60s", k, "");
            }
        }
        con::finish();
    }
    ::close(null);
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_ListingThroughTranscript(benchmark::State& state) { listing(state, con::TestRenderer::Transcript); }
void BM_ListingThroughTerminalLine(benchmark::State& state) { listing(state, con::TestRenderer::Terminal); }

// The browser turning a page: 22 entry lines, the highlight column and the status, then one frame.
void BM_BrowserPageFrame(benchmark::State& state) {
    const int null = ::open("/dev/null", O_WRONLY);
    con::attach_for_test(con::TestRenderer::Terminal, null);
    con::clrscr();
    unsigned page = 0;
    for (auto _ : state) {
        ++page;
        for (int row = 2; row <= 23; ++row) {
            con::gotoxy(2, row);
            con::printf("%55s%11u%11u", (page & 1) != 0 ? "MAPS\\E1M1" : "SOUNDS\\DSPISTOL",
                        page * 22 + static_cast<unsigned>(row), page);
        }
        for (int row = 2; row <= 23; ++row) {
            con::gotoxy(57, row);
            con::putch(row == 2 ? '<' : ' ');
        }
        con::gotoxy(36, 24);
        con::printf("%10u", page * 22 + 1);
        con::flush();
    }
    con::finish();
    ::close(null);
}

} // namespace

BENCHMARK(BM_ListingThroughTranscript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingThroughTerminalLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserPageFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
