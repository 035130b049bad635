// libFuzzer harness for B's manifest reader: any text is read without a crash, and one that is taken lays
// out inside the archive's length and is written back into a manifest that reads the same.
//
// Input: the manifest's text. Entries get made-up sizes (their recorded size, or another for every third),
// as B would take them from their files, so that the layout meets changed and unchanged entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "archive/formats/table.h"
#include "plan/plan.h"
#include "writer/manifest.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plan::Plan p;
    const plan::Rules* rules = nullptr;
    manifest::Error err;
    if (!manifest::read(text, p, rules, err)) {
        if (err.reason.empty()) broken("a refusal without a reason");
        return 0;
    }
    if (rules == nullptr || p.type < 0) broken("a manifest taken without a format");
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        plan::Entry& e = p.entries[i];
        e.size = (e.has_recorded && i % 3 != 2 ? e.recorded : i * 7) & 0xFFFFF;
        e.from = plan::From::File;
        if (e.share >= static_cast<std::int64_t>(p.entries.size())) broken("a share past the entries");
    }
    if (p.entries.size() > 100000) return 0;
    plan::lay_out(p, *rules);
    const std::uint64_t data_end = p.total - rules->trailer_size;
    for (const plan::Entry& e : p.entries) {
        if (e.placed + e.size > data_end && e.size != 0) broken("an entry laid out past the archive's end");
        if (e.placed < rules->prefix) broken("an entry laid out over its own prefix");
    }
    // A directory that takes no room, like an empty entry, may keep a recorded place past the end: the
    // reader reads nothing there, and an archive that had it comes back byte for byte.
    const std::uint64_t dir_size = rules->directory_size(p);
    if (rules->dir_place != plan::DirPlace::Apart && dir_size != 0 &&
        p.placed_directory + dir_size > data_end)
        broken("the directory laid out past the archive's end");

    // Written back, the manifest reads the same entries.
    const formats::Format* f = formats::format_of(p.type);
    const std::string again = manifest::write(p, *rules, f->word != nullptr ? f->word : f->name);
    plan::Plan q;
    const plan::Rules* rules_again = nullptr;
    if (!manifest::read(again, q, rules_again, err)) broken("a manifest written back is refused");
    if (q.entries.size() != p.entries.size() || rules_again != rules)
        broken("a manifest written back differs");
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (q.entries[i].name != p.entries[i].name || q.entries[i].path != p.entries[i].path)
            broken("an entry written back differs");
    return 0;
}
