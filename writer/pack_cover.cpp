// After the layout: an entry kept where it was recorded may lie under what the format writes itself (the
// header, the directory, the trailer). Those bytes are written last, over the entry's, so the entry keeps
// its place only where they are its own bytes; elsewhere it is laid out anew.
#include <algorithm>
#include <array>
#include <sys/mman.h>

#include "output/open_below.h"
#include "writer/plan_check.h"

namespace plan {
namespace {

struct Covering {
    Cover what;
    std::uint64_t from, to;
};

// The stretches of the new archive that the format's encode step writes. A directory in a file of its own
// lies under no entry, nor does its header.
std::array<Covering, 3> coverings(const Plan& p, const Rules& rules) {
    if (rules.dir_place == DirPlace::Apart) return {};
    const std::uint64_t trailer = std::min<std::uint64_t>(rules.trailer_size, p.total);
    return {{{Cover::Header, 0, rules.header_size},
             {Cover::Directory, p.placed_directory, p.placed_directory + rules.directory_size(p)},
             {Cover::Trailer, p.total - trailer, p.total}}};
}

bool under(const Entry& e, const Covering& c) {
    return e.size != 0 && c.what != Cover::None && e.placed < c.to && c.from < e.placed + e.size;
}

bool any_under(const Plan& p, const std::array<Covering, 3>& cs) {
    return std::any_of(p.entries.begin(), p.entries.end(), [&](const Entry& e) {
        return std::any_of(cs.begin(), cs.end(), [&](const Covering& c) { return under(e, c); });
    });
}

// Whether the entry's own bytes are those that `encoded` holds where the covering lies over it; false where
// its bytes cannot be read.
bool agrees(const Entry& e, const Covering& c, int encoded, int base, int archive_fd) {
    confined::Fd opened;
    const char* why = nullptr;
    int src = e.from == From::Archive ? archive_fd : e.fd;
    if (e.from == From::File && src < 0) src = opened.fd = confined::open_below(base, e.path, why);
    const std::uint64_t start = e.from == From::File ? 0 : e.from_offset;
    const std::uint64_t from = std::max(e.placed, c.from);
    const std::uint64_t to = std::min(e.placed + e.size, c.to);
    return encoded >= 0 && src >= 0 &&
           confined::same_bytes(encoded, from, src, start + (from - e.placed), to - from);
}

// Marks the entries that lie under a covering with other bytes; true when it marked one.
bool mark_covered(Plan& p, const Rules& rules, int base, int archive_fd) {
    const std::array<Covering, 3> cs = coverings(p, rules);
    if (!any_under(p, cs)) return false;
    // The format's bytes as the new archive will hold them, written where they go in a file of memory
    // (sparse: only the written stretches take room).
    const confined::Fd encoded(::memfd_create("tovrak-format-bytes", MFD_CLOEXEC));
    Out out(encoded.fd);
    const int fd = encoded.fd >= 0 && rules.encode(p, out) && out.flush() ? encoded.fd : -1;
    bool marked = false;
    for (Entry& e : p.entries)
        for (const Covering& c : cs)
            if (e.covered == Cover::None && under(e, c) && !agrees(e, c, fd, base, archive_fd)) {
                e.covered = c.what;
                marked = true;
            }
    return marked;
}

} // namespace

void settle_covered(Plan& p, const Rules& rules, int base, int archive_fd) {
    // Each round marks at least one more entry, and a marked one is laid out where nothing covers it.
    for (std::size_t round = 0; round <= p.entries.size() && mark_covered(p, rules, base, archive_fd);
         ++round)
        lay_out(p, rules);
}

} // namespace plan
