// B's checks: the request's limits, every entry's file, the shares that still hold, the gaps' files.
#include "writer/plan_check.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <sys/resource.h>

#include "output/open_below.h"
#include "writer/plan_rules.h"

namespace plan {
namespace {

// Where a refusal of an entry points: its manifest line, or its file in a plain directory. Made only for
// a refusal.
std::string at_of(const std::string& where, const plan::Entry& e) {
    return e.line > 0 ? line_of(where, e.line) : std::string(e.path);
}

// Every entry's file: there, below the directory, regular, and not too large; takes its size.
constexpr std::size_t kKeptOpen = 512;

// How many entries' files stay open for the copy: half of what the process may open (none under a very low
// limit), so that `ulimit -n` leaves room for the archive's own files; the rest are opened again when they
// are copied.
std::size_t kept_open_most() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return kKeptOpen;
    const auto limit = static_cast<std::size_t>(lim.rlim_cur);
    return limit < 32 ? 0 : std::min(kKeptOpen, limit / 2);
}

// A reason worded for a manifest's paths, for a file found in a directory being packed whole.
std::string packed_reason(std::string why) {
    const std::string_view manifests = "the manifest's directory";
    if (const std::size_t at = why.find(manifests); at != std::string::npos)
        why.replace(at, manifests.size(), "the directory being packed");
    return why;
}

bool check_files(plan::Plan& p, const plan::Rules& rules, const formats::Format& f, int base,
                 const std::string& where, const Targets& targets, Refusal& r) {
    const std::size_t most = kept_open_most();
    std::size_t kept = 0;
    for (plan::Entry& e : p.entries) {
        // No path: a marker X --tree recorded without a file, which holds no bytes.
        if (e.path.empty() && e.has_recorded && e.recorded != 0)
            return r.refuse(at_of(where, e), "an entry with no path holds no bytes, but its size is " +
                                                 std::to_string(e.recorded));
        if (e.path.empty()) {
            e.size = 0;
            continue;
        }
        const char* why = nullptr;
        struct stat st {};
        confined::Fd fd(confined::open_below(base, e.path, why, &st));
        if (fd.fd < 0 && e.line == 0) return r.refuse(where + "/" + e.path.data(), packed_reason(why));
        if (fd.fd < 0) return r.refuse(at_of(where, e), std::string(e.path) + ": " + why);
        const std::string* target = targets.is(st);
        if (target != nullptr)
            return r.refuse(at_of(where, e), std::string(e.path) + " is " + *target +
                                                 ", which B would write over with the new archive");
        e.size = static_cast<std::uint64_t>(st.st_size);
        e.from = plan::From::File;
        // Kept for the copy, as long as that leaves descriptors to spare.
        if (kept < most) {
            e.fd = fd.fd;
            fd.fd = -1;
            ++kept;
        }
        if (e.size > rules.max_size) return r.refuse(at_of(where, e), too_large(e.path, f));
        if (rules.check_entry != nullptr)
            if (const char* bad = rules.check_entry(e)) return r.refuse(at_of(where, e), bad);
    }
    return true;
}

// A shared entry stays shared while its file holds the same bytes as the one it shares.
void check_shares(plan::Plan& p, int base) {
    for (plan::Entry& e : p.entries) {
        if (e.share < 0) continue;
        const plan::Entry& owner = p.entries[static_cast<std::size_t>(e.share)];
        const char* why = nullptr;
        bool same = owner.size == e.size;
        if (same && e.path != owner.path) {
            const confined::Fd a(confined::open_below(base, e.path, why));
            const confined::Fd b(confined::open_below(base, owner.path, why));
            same = a.fd >= 0 && b.fd >= 0 && confined::same_bytes(a.fd, b.fd, e.size);
        }
        if (!same) e.share = -1;
    }
}

bool check_gaps(const plan::Plan& p, int base, const std::string& where, const Targets& targets, Refusal& r) {
    for (const plan::Gap& g : p.gaps) {
        if (g.at > 0xFFFFFFFFu || g.size > 0xFFFFFFFFu)
            return r.refuse(line_of(where, g.line),
                            "a gap past 4 GiB, where no archive of this format reaches");
        if (g.path.empty()) continue;
        const char* why = nullptr;
        const confined::Fd fd(confined::open_below(base, g.path, why));
        if (fd.fd < 0) return r.refuse(line_of(where, g.line), std::string(g.path) + ": " + why);
        struct stat st {};
        if (::fstat(fd.fd, &st) == 0 && targets.is(st) != nullptr)
            return r.refuse(line_of(where, g.line), std::string(g.path) + " is " + *targets.is(st) +
                                                        ", which B would write over with the new archive");
        if (confined::size_of(fd.fd) != g.size)
            return r.refuse(line_of(where, g.line), std::string(g.path) + " does not hold the gap's bytes");
    }
    return true;
}

} // namespace

bool check(plan::Plan& p, const plan::Rules& rules, const formats::Format& f, int base,
           const std::string& where, const Targets& targets, Refusal& r) {
    Broken b;
    if (!keeps_rules(p, rules, f, b))
        return r.refuse(b.entry >= 0 ? at_of(where, p.entries[static_cast<std::size_t>(b.entry)]) : where,
                        b.reason);
    if (!check_files(p, rules, f, base, where, targets, r)) return false;
    check_shares(p, base);
    return check_gaps(p, base, where, targets, r);
}

} // namespace plan
