// Listing speed of the formats with variable-length directory entries (VOL, WTN, Dune 2 PAK, Swine):
// a full in-order walk by explicit numbers, the browser's End and Home requests, the header walk of
// Open, and the peak memory of a whole GL listing by the program itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "tests/fixtures/process.h"
#include "tests/fixtures/variable_formats.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;

enum Format { kVol, kWtn, kDune2, kSwine };
constexpr const char* kFileNames[] = {"BENCH.VOL", "BENCH.WTN", "BENCH.PAK", "BENCH.SWN"};

std::string entry_name(std::size_t i) {
    char text[48];
    std::snprintf(text, sizeof text, "DATA\\FILE%07zu.BIN", i);
    return text;
}

Bytes build(Format f, std::size_t n) {
    if (f == kWtn) {
        std::vector<fixtures::WtnItem> items;
        items.reserve(n + n / 100 + 1);
        for (std::size_t i = 0; i < n; ++i) {
            if (i % 100 == 0) items.push_back({"DATA", {}, 1, 100});
            items.push_back({entry_name(i), Bytes(1, 0x55), 0, 0});
        }
        return fixtures::build_wtn(items);
    }
    std::vector<Entry> entries(n);
    for (std::size_t i = 0; i < n; ++i)
        entries[i] = {f == kVol ? std::string() : entry_name(i), Bytes(1, 0x55)};
    if (f == kVol) return fixtures::build_vol(entries);
    if (f == kDune2) return fixtures::build_dune2(entries);
    return fixtures::build_swine(entries);
}

// The archives, written once per process to a temporary directory.
const std::string& archive(Format f, std::size_t n) {
    static fixtures::TempDir dir;
    static std::map<std::pair<int, std::size_t>, std::string> paths;
    auto key = std::make_pair(static_cast<int>(f), n);
    auto it = paths.find(key);
    if (it != paths.end()) return it->second;
    const std::string name = std::to_string(n) + "-" + kFileNames[f];
    const std::string path = dir.write(name, build(f, n));
    if (path.empty()) std::abort();
    return paths.emplace(key, path).first->second;
}

std::unique_ptr<CVeskFiles> open_archive(benchmark::State& state, Format f, std::size_t n) {
    auto v = std::make_unique<CVeskFiles>();
    v->MsgMode = CVeskFiles::NOMESSAGES;
    if (v->Open(archive(f, n).c_str()) != 1 || v->VeskfInfo.files_count != n)
        state.SkipWithError("archive not read");
    return v;
}

void check(benchmark::State& state, const CVeskFiles& v) {
    if (v.FileRec.set != 1) state.SkipWithError("entry not read");
}

// ReadRec(0), ReadRec(1), ... ReadRec(n - 1), as the GL and E commands request them.
void BM_WalkInOrder(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto v = open_archive(state, f, n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) v->ReadRec(static_cast<long>(i));
        check(state, *v);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The same walk with the processor's caches cleared before each pass. Back to back, a 100,000-entry
// archive (0.5 to 5 MB) stays in the caches between passes and a 1,000,000-entry one does not; a real
// listing runs once, so this compares the two sizes on equal terms.
void BM_WalkInOrderCacheCleared(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto v = open_archive(state, f, n);
    static std::vector<std::uint8_t> scratch(128u << 20);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < scratch.size(); i += 64)
            scratch[i] = static_cast<std::uint8_t>(scratch[i] + 1);
        benchmark::ClobberMemory();
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) v->ReadRec(static_cast<long>(i));
        check(state, *v);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Right after Open, the last entry (End), then the first (Home).
void BM_EndThenHome(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto v = open_archive(state, f, n);
        state.ResumeTiming();
        v->ReadRec(static_cast<long>(n - 1));
        check(state, *v);
        v->ReadRec(0);
        check(state, *v);
    }
}

// The browser's last page right after Open: its first entry by number, the rest reading on.
void BM_LastPage(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t first = (n - 1) / 22 * 22;
    for (auto _ : state) {
        state.PauseTiming();
        auto v = open_archive(state, f, n);
        state.ResumeTiming();
        for (std::size_t i = first; i < n; ++i) v->ReadRec(static_cast<long>(i));
        check(state, *v);
    }
}

// Open: detection and the header step, which walks the whole directory to count it.
void BM_Open(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto v = open_archive(state, f, n);
        benchmark::DoNotOptimize(v->VeskfInfo.files_count);
    }
}

// Peak resident memory of the program over a whole GL listing, in KiB. The bench's own pages would count
// towards a child forked from it, so a freshly started copy of this binary forks the program and reports
// the program's own peak (see main).
constexpr const char* kMeasureFlag = "--measure-peak-rss";
const char* self_path = nullptr;

void BM_ListCommandPeakMemory(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string& path = archive(f, n);
    const std::string list = path + ".lst";
    long peak = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) state.SkipWithError("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            execl(self_path, self_path, kMeasureFlag, TOVRAK_BINARY, path.c_str(), "GL", list.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        const ssize_t got = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            got <= 0)
            state.SkipWithError("GL failed");
        peak = std::max(peak, std::atol(text));
    }
    state.counters["peak_rss_KiB"] = static_cast<double>(peak);
    std::remove(list.c_str());
}

// Runs argv[0] with its arguments, output to /dev/null, and prints its peak resident memory in KiB.
int measure_peak_rss(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); }

#define FORMAT_BENCHMARKS(fn)                                                                                \
    BENCHMARK_CAPTURE(fn, vol, kVol)->Apply(sizes);                                                          \
    BENCHMARK_CAPTURE(fn, wtn, kWtn)->Apply(sizes);                                                          \
    BENCHMARK_CAPTURE(fn, dune2, kDune2)->Apply(sizes);                                                      \
    BENCHMARK_CAPTURE(fn, swine, kSwine)->Apply(sizes)

FORMAT_BENCHMARKS(BM_WalkInOrder);
FORMAT_BENCHMARKS(BM_WalkInOrderCacheCleared);
FORMAT_BENCHMARKS(BM_EndThenHome);
FORMAT_BENCHMARKS(BM_LastPage);
FORMAT_BENCHMARKS(BM_Open);
BENCHMARK_CAPTURE(BM_ListCommandPeakMemory, vol, kVol)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ListCommandPeakMemory, wtn, kWtn)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ListCommandPeakMemory, dune2, kDune2)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(BM_ListCommandPeakMemory, swine, kSwine)->Apply(sizes)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == kMeasureFlag) return measure_peak_rss(argv + 2);
    self_path = "/proc/self/exe";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
