// Shares resolved in time and room that grow with the entries: numbers looked up in a table where they run
// about as far as the entries (X numbers them 1 to n), else in a sorted list, and each chain walked once.
#include "writer/manifest_shares.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace manifest {
namespace {

constexpr std::int32_t kNone = -1;
constexpr std::int32_t kGone = -2; // names a number no entry bears

// Entry indexes by their numbers.
class ByNumber {
public:
    // False when a number is borne twice, `twice` the later entry.
    bool fill(const plan::Plan& p, std::size_t& twice) {
        std::uint64_t most = 0;
        for (const plan::Entry& e : p.entries) most = std::max<std::uint64_t>(most, e.number);
        table_ = most <= 2 * p.entries.size() + 64;
        if (table_) return fill_table(p, most, twice);
        list_.reserve(p.entries.size());
        for (std::size_t i = 0; i < p.entries.size(); ++i)
            if (p.entries[i].number != 0)
                list_.emplace_back(p.entries[i].number, static_cast<std::uint32_t>(i));
        std::sort(list_.begin(), list_.end());
        for (std::size_t k = 1; k < list_.size(); ++k) {
            if (list_[k].first != list_[k - 1].first) continue;
            twice = list_[k].second;
            return false;
        }
        return true;
    }
    std::int32_t find(std::uint32_t n) const {
        if (table_)
            return n < index_.size() && index_[n] != 0 ? static_cast<std::int32_t>(index_[n] - 1) : kGone;
        const auto it = std::lower_bound(list_.begin(), list_.end(), std::make_pair(n, std::uint32_t{0}));
        return it != list_.end() && it->first == n ? static_cast<std::int32_t>(it->second) : kGone;
    }

private:
    bool fill_table(const plan::Plan& p, std::uint64_t most, std::size_t& twice) {
        index_.assign(most + 1, 0);
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const std::uint32_t n = p.entries[i].number;
            if (n == 0) continue;
            if (index_[n] != 0) {
                twice = i;
                return false;
            }
            index_[n] = static_cast<std::uint32_t>(i + 1);
        }
        return true;
    }

    bool table_ = false;
    std::vector<std::uint32_t> index_; // 1 + the index of the entry bearing the number; 0: none
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list_; // number, index
};

// Follows the links from entry i to where they end, once for every entry on the way: entries walked before
// (`done`) give their end at once.
void walk(std::vector<plan::Entry>& entries, std::vector<std::uint8_t>& state, std::size_t i) {
    constexpr std::uint8_t kOnWalk = 1, kDone = 2;
    std::int32_t end = kNone;
    for (std::size_t j = i;;) {
        const std::int32_t next = entries[j].share;
        if (state[j] == kDone) {
            end = next;
        } else if (state[j] == kOnWalk) {
            end = kNone; // a loop
        } else if (next == kNone) {
            end = static_cast<std::int32_t>(j); // owns its bytes
        } else {
            state[j] = kOnWalk;
            if (next >= 0) {
                j = static_cast<std::size_t>(next);
                continue;
            }
            end = kNone; // gone
        }
        break;
    }
    for (std::size_t j = i; state[j] == kOnWalk;) {
        const std::int32_t next = entries[j].share;
        entries[j].share = end;
        state[j] = kDone;
        if (next < 0) break;
        j = static_cast<std::size_t>(next);
    }
}

} // namespace

bool resolve_shares(plan::Plan& p, const std::vector<std::uint32_t>& named, std::size_t& twice) {
    ByNumber by_number;
    if (!by_number.fill(p, twice)) return false;
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        p.entries[i].share = named[i] == 0 ? kNone : by_number.find(named[i]);
    std::vector<std::uint8_t> state(p.entries.size(), 0);
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (p.entries[i].share != kNone && state[i] == 0) walk(p.entries, state, i);
    return true;
}

} // namespace manifest
