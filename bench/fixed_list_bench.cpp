// Listing speed of the formats with fixed-length directory entries: a full in-order walk by explicit
// numbers, as GL and E request entries, and the same walk by continuation requests. The time per entry
// must not grow with the archive: GRP reads on from the running offset, LGP reads each length beside the
// directory without losing the buffered directory bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "archive/veskfs.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;
using fixtures::Entry;

enum Format { kLgp, kPak, kWad, kGrp, kLbx, kDat, kRoll };
constexpr const char* kFileNames[] = {"B.LGP", "B.PAK", "B.WAD", "B.GRP", "B.LBX", "B.DAT", "B.IDX"};

// A directory of its own whose writes must succeed.
class BenchDir : public fixtures::TempDir {
public:
    std::string write(const std::string& name, const Bytes& b) const {
        const std::string p = fixtures::TempDir::write(name, b);
        if (p.empty()) std::abort();
        return p;
    }
};

// Entries of 25 bytes: enough for LGP's data records to leave the stream's buffer behind quickly.
const std::string& archive(Format f, std::size_t n) {
    static BenchDir dir;
    static std::map<std::pair<int, std::size_t>, std::string> paths;
    const auto key = std::make_pair(static_cast<int>(f), n);
    if (auto it = paths.find(key); it != paths.end()) return it->second;
    std::vector<Entry> entries(n);
    char name[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "F%07zu", i);
        entries[i] = {name, Bytes(25, 0x55)};
    }
    const std::string file = std::to_string(n) + kFileNames[f];
    std::string path;
    switch (f) {
    case kLgp: path = dir.write(file, fixtures::build_lgp(entries)); break;
    case kPak: path = dir.write(file, fixtures::build_quake_pak(entries)); break;
    case kWad: path = dir.write(file, fixtures::build_pwad(entries)); break;
    case kGrp: path = dir.write(file, fixtures::build_grp(entries)); break;
    case kLbx: path = dir.write(file, fixtures::build_lbx(entries)); break;
    case kDat: path = dir.write(file, fixtures::build_moor3(entries)); break;
    case kRoll: {
        const fixtures::RollArchive r = fixtures::build_roll(entries);
        dir.write(std::to_string(n) + "B.img", r.data);
        path = dir.write(file, r.index);
        break;
    }
    }
    return paths.emplace(key, path).first->second;
}

std::unique_ptr<CVeskFiles> open_archive(benchmark::State& state, Format f, std::size_t n) {
    auto v = std::make_unique<CVeskFiles>();
    v->MsgMode = CVeskFiles::NOMESSAGES;
    if (v->Open(archive(f, n).c_str()) != 1 || v->VeskfInfo.files_count < n)
        state.SkipWithError("archive not read");
    return v;
}

void BM_WalkInOrder(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto v = open_archive(state, f, n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) v->ReadRec(static_cast<long>(i));
        if (v->FileRec.set != 1) state.SkipWithError("entry not read");
        benchmark::DoNotOptimize(v->FileRec.offset);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_WalkByContinuation(benchmark::State& state, Format f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    auto v = open_archive(state, f, n);
    for (auto _ : state) {
        v->ReadRec(0);
        for (std::size_t i = 1; i < n; ++i) v->ReadRec(-1);
        if (v->FileRec.set != 1 || v->rec_num != static_cast<std::int32_t>(n - 1))
            state.SkipWithError("walk broke");
        benchmark::DoNotOptimize(v->FileRec.offset);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

#define FIXED_BENCH(fmt)                                                                                     \
    BENCHMARK_CAPTURE(BM_WalkInOrder, fmt, fmt)                                                              \
        ->Arg(10000)                                                                                         \
        ->Arg(100000)                                                                                        \
        ->Arg(1000000)                                                                                       \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(BM_WalkByContinuation, fmt, fmt)                                                       \
        ->Arg(10000)                                                                                         \
        ->Arg(1000000)                                                                                       \
        ->Unit(benchmark::kMillisecond)

FIXED_BENCH(kLgp);
FIXED_BENCH(kPak);
FIXED_BENCH(kWad);
FIXED_BENCH(kGrp);
FIXED_BENCH(kDat);
FIXED_BENCH(kRoll);
// An LBX count is 16 bits: at most 65535 entries.
BENCHMARK_CAPTURE(BM_WalkInOrder, kLbx, kLbx)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
