// The gaps of an archive as read: the bytes that nothing known covers, kept so that a writer puts them
// back where they were.
#include <algorithm>
#include <array>

#include "plan/plan.h"

namespace plan {

std::vector<Span> known_spans(const Plan& p, const Rules& rules, std::uint64_t archive_size) {
    std::vector<Span> known;
    known.reserve(p.entries.size() + 3);
    known.push_back({0, std::min<std::uint64_t>(rules.header_size, archive_size)});
    if (p.has_directory) known.push_back({p.directory, p.directory + p.directory_bytes});
    if (rules.trailer_size <= archive_size)
        known.push_back({archive_size - rules.trailer_size, archive_size});
    for (const Entry& e : p.entries) {
        const std::uint64_t from = e.offset >= rules.prefix ? e.offset - rules.prefix : 0;
        known.push_back({from, e.offset + e.held});
    }
    return known;
}

void find_gaps(Plan& p, const Rules& rules, std::uint64_t archive_size, ReadAt read, void* ctx) {
    find_gaps(p, known_spans(p, rules, archive_size), archive_size, read, ctx);
}

void find_gaps(Plan& p, std::vector<Span> known, std::uint64_t archive_size, ReadAt read, void* ctx) {
    // Sorted here, not when the spans are taken: an edit that moves nothing never needs them in order.
    const auto before = [](const Span& a, const Span& b) { return a.from < b.from; };
    if (!std::is_sorted(known.begin(), known.end(), before)) std::sort(known.begin(), known.end(), before);
    std::uint64_t covered = 0;
    std::array<std::uint8_t, 65536> buf{};
    auto add_if_not_zero = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t at = from; at < to;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - at));
            const std::size_t got = read(ctx, at, buf.data(), n);
            if (got == 0) return;
            if (std::any_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got),
                            [](std::uint8_t b) { return b != 0; })) {
                p.gaps.push_back({from, to - from, {}, {}, 0});
                // The scan's one read holds a short gap whole: the caller need not read it again.
                if (at == from && got == to - from && got <= kHeldByScan)
                    p.gaps.back().bytes = p.keep({reinterpret_cast<const char*>(buf.data()), got});
                return;
            }
            at += got;
        }
    };
    for (const Span& s : known) {
        const std::uint64_t from = std::min(s.from, archive_size);
        if (from > covered) add_if_not_zero(covered, from);
        covered = std::max(covered, std::min(s.to, archive_size));
    }
    if (covered < archive_size) add_if_not_zero(covered, archive_size);
}

} // namespace plan
