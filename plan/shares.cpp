// Which entries share their bytes with another: found as the archive is read, kept as entries change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/plan.h"

namespace plan {

bool shares(const Plan& p, const Rules& rules, const Entry& e) {
    return rules.data_place == DataPlace::Anywhere && e.share >= 0 &&
           static_cast<std::size_t>(e.share) < p.entries.size() &&
           p.entries[static_cast<std::size_t>(e.share)].share < 0 &&
           p.entries[static_cast<std::size_t>(e.share)].size == e.size;
}

void find_shares(Plan& p) {
    std::vector<std::uint32_t> order(p.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    const auto by_place = [&](std::uint32_t a, std::uint32_t b) {
        const Entry& x = p.entries[a];
        const Entry& y = p.entries[b];
        return x.offset != y.offset ? x.offset < y.offset : x.size != y.size ? x.size < y.size : a < b;
    };
    // Most archives hold their entries in the order of their data: nothing to sort.
    if (!std::is_sorted(order.begin(), order.end(), by_place))
        std::sort(order.begin(), order.end(), by_place);
    for (std::size_t k = 1; k < order.size(); ++k) {
        Entry& e = p.entries[order[k]];
        const Entry& before = p.entries[order[k - 1]];
        if (e.size == 0 || e.offset != before.offset || e.size != before.size) continue;
        e.share = before.share >= 0 ? before.share : static_cast<std::int32_t>(order[k - 1]);
    }
}

void detach(Plan& p, std::size_t i) {
    const auto me = static_cast<std::int32_t>(i);
    std::int32_t heir = -1;
    for (std::size_t k = i + 1; k < p.entries.size(); ++k) {
        Entry& e = p.entries[k];
        if (e.share != me) continue;
        if (heir < 0) {
            heir = static_cast<std::int32_t>(k);
            e.share = -1;
        } else {
            e.share = heir;
        }
    }
    p.entries[i].share = -1;
}

void renumber_shares(Plan& p, std::int64_t from, std::int64_t by) {
    for (Entry& e : p.entries)
        if (e.share >= from) e.share = static_cast<std::int32_t>(e.share + by);
}

void share_without(Plan& p, const std::vector<bool>& gone) {
    constexpr std::int32_t kGone = -1;
    std::vector<std::int32_t> moved_to(p.entries.size(), kGone); // the index once the others are gone
    std::vector<std::int32_t> heir(p.entries.size(), -1);
    std::int32_t kept = 0;
    // A share names an earlier entry, so one pass in order knows where it went.
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        if (gone[i]) continue;
        Entry& e = p.entries[i];
        if (e.share >= 0) {
            const auto s = static_cast<std::size_t>(e.share);
            if (moved_to[s] != kGone) {
                e.share = moved_to[s];
            } else if (heir[s] < 0) {
                heir[s] = kept;
                e.share = -1;
            } else {
                e.share = heir[s];
            }
        }
        moved_to[i] = kept++;
    }
}

} // namespace plan
