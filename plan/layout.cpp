// The layout of a plan: where every entry's data and the directory go in the new archive, each region
// kept where it was recorded while nothing before it moved.
#include <algorithm>
#include <limits>

#include "plan/plan.h"

namespace plan {

namespace {

constexpr std::uint64_t kNowhere = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kDirectory = -1; // the region of the directory
constexpr std::uint64_t kLargeEntry = std::uint64_t{64} * 1024;
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kHugeEntry = std::uint64_t{8} << 20;
constexpr std::uint64_t kHugeAlign = std::uint64_t{1} << 20;

// A stretch of the new archive that one thing fills: an entry's data (with its prefix) or the directory.
struct Region {
    std::int64_t index;    // entry index, or kDirectory
    std::uint64_t at;      // recorded start; kNowhere for none
    std::uint64_t size;    // bytes it takes now
    bool unchanged;        // it takes as many bytes as it did when recorded
    bool replaced = false; // its bytes come from elsewhere than its recorded place in the old archive
};

// The regions in the order they are laid out: by recorded offset where entries keep their offsets, else in
// directory order; a directory that changed after everything. Held as 32-bit entry indexes, each region
// worked out when it is wanted: a million entries take 4 MiB here.
class Regions {
public:
    Regions(const Plan& p, const Rules& rules) : p_(p), rules_(rules), dir_size_(rules.directory_size(p)) {
        // A recorded place past what the format's offsets reach is no place: laid out canonically.
        dir_recorded_ = p.has_directory && p.directory_bytes == dir_size_ && p.directory <= rules.max_size;
        order_.reserve(p.entries.size() + 2);
        if (rules.dir_place == DirPlace::AfterHeader) order_.push_back(kDirSlot);
        for (std::size_t i = 0; i < p.entries.size(); ++i)
            if (!shares(p, rules, p.entries[i])) order_.push_back(static_cast<std::uint32_t>(i));
        // A directory that stays as it was keeps its place among the data; one that changed goes after it.
        const bool floating = rules.dir_place == DirPlace::Anywhere;
        if (floating && dir_recorded_) order_.push_back(kDirSlot);
        // A directory right after the header stays first: an entry recorded over the header sorts before
        // it, and laid out anew there, the directory written at its fixed place would cover it.
        const auto from = order_.begin() + (rules.dir_place == DirPlace::AfterHeader ? 1 : 0);
        const auto by_place = [this](std::uint32_t a, std::uint32_t b) { return start(a) < start(b); };
        if (rules.data_place == DataPlace::Anywhere && !std::is_sorted(from, order_.end(), by_place))
            std::stable_sort(from, order_.end(), by_place);
        if (floating && !dir_recorded_) order_.push_back(kDirSlot);
        // The last of the directory's slots is the one after the data, where it is laid out anew.
        tail_dir_ = floating && !dir_recorded_;
    }

    std::size_t size() const { return order_.size(); }
    Region operator[](std::size_t k) const {
        const std::uint32_t slot = order_[k];
        if (slot == kDirSlot) {
            const bool anew = tail_dir_ && k + 1 == order_.size();
            const std::uint64_t at = rules_.dir_place == DirPlace::AfterHeader ? rules_.header_size
                                     : anew                                    ? kNowhere
                                                                               : p_.directory;
            return {kDirectory, at, dir_size_, !anew && dir_recorded_};
        }
        const Entry& e = p_.entries[slot];
        return {static_cast<std::int64_t>(slot), start(slot), e.size + rules_.prefix,
                e.has_recorded && e.recorded == e.size && !e.unsettled && e.covered == Cover::None,
                e.from != From::Archive || e.from_offset != e.offset};
    }

private:
    static constexpr std::uint32_t kDirSlot = 0xFFFFFFFFu;

    // Where a region was recorded to start.
    std::uint64_t start(std::uint32_t slot) const {
        if (slot == kDirSlot) return p_.directory;
        const Entry& e = p_.entries[slot];
        const bool at_known = e.has_offset && e.offset >= rules_.prefix && e.offset <= rules_.max_size;
        return at_known ? e.offset - rules_.prefix : kNowhere;
    }

    const Plan& p_;
    const Rules& rules_;
    std::uint64_t dir_size_;
    bool dir_recorded_ = false;
    bool tail_dir_ = false;
    std::vector<std::uint32_t> order_;
};

// Where the next region that takes room was recorded to start, or a trailer at the end: the room of region
// k. `next` is where the search last ended, so that a run of empty regions is passed over once.
std::uint64_t next_start(const Plan& p, const Rules& rules, const Regions& regions, std::size_t k,
                         std::size_t& next) {
    const bool trailer = rules.trailer_size != 0 && p.has_size && p.size >= rules.trailer_size;
    const std::uint64_t bound = trailer ? p.size - rules.trailer_size : kNowhere;
    next = std::max(next, k + 1);
    while (next < regions.size() && regions[next].size == 0) ++next;
    return next < regions.size() ? std::min(regions[next].at, bound) : bound;
}

// Where a region laid out anew starts: where the last one ended, or for a large entry the next page (a
// file system that shares blocks can share them there), and for a very large one the next MiB, where the
// kernel copies from a cached file fastest (measured: half the time of a copy to a mere page). The padding
// is at most an eighth of the entry.
std::uint64_t canonical_start(const Region& r, const Rules& rules, std::uint64_t end) {
    if (rules.data_place != DataPlace::Anywhere || r.index == kDirectory || r.size < kLargeEntry) return end;
    const std::uint64_t align = r.size >= kHugeEntry ? kHugeAlign : kPage;
    return (end + align - 1) / align * align;
}

// Whether a region stays where it was recorded, after everything before it did: it has not changed, or it
// fits in the room up to the next one (where entries keep their offsets).
bool stays(const Region& r, const Rules& rules, std::uint64_t end, std::uint64_t next) {
    if (r.at == kNowhere || r.at < rules.header_size) return false;
    if (r.unchanged) return true;
    return rules.data_place == DataPlace::Anywhere && r.at >= end && r.at <= next && r.size <= next - r.at;
}

// Where offsets follow from the sizes, or sizes from the offsets, a region keeps its recorded place only
// where the data before it end, or before the first data past room the format keeps there (a name table):
// room or an overlap between entries would be read as part of another.
bool in_order(const Region& r, const Rules& rules, std::uint64_t end, bool data_begun) {
    if (rules.data_place != DataPlace::Packed || r.index == kDirectory) return true;
    return r.at == end || (!data_begun && r.at != kNowhere && r.at > end);
}

// Detection reads the first 56 bytes.
constexpr std::uint64_t kShortest = 56;

// Where the last entry runs to the archive's end, zeros after it would become its bytes: a shorter archive
// takes its room between the directory and the data instead.
// An archive that keeps its recorded length, long enough, stays as it was.
void room_before_data(Plan& p, const Rules& rules, std::uint64_t& end) {
    const bool kept_long = p.kept && p.has_size && p.size >= end && p.size >= kShortest;
    if (!rules.last_to_end || end >= kShortest || kept_long) return;
    const std::uint64_t shift = kShortest - end;
    const std::uint64_t data_start =
        rules.header_size + (rules.dir_place == DirPlace::AfterHeader ? rules.directory_size(p) : 0);
    // An empty entry that kept a recorded place past the data ends the data instead, inside the archive.
    for (Entry& e : p.entries)
        if (e.placed >= data_start) e.placed = std::min(e.placed, end) + shift;
    if (rules.dir_place != DirPlace::AfterHeader && p.placed_directory >= data_start)
        p.placed_directory += shift;
    end += shift;
    p.kept = false;
    p.kept_until = std::min(p.kept_until, data_start);
}

// The archive's length, from where its data and directory end.
void set_length(Plan& p, const Rules& rules, std::uint64_t end) {
    // Unchanged, the archive keeps its length, with whatever it held at its end (a trailer where it was,
    // over an entry's last bytes if it lay there).
    if (p.kept && p.has_size && p.size >= end && p.size >= rules.trailer_size) {
        p.total = p.size;
        return;
    }
    // A shorter archive is padded with zeros, unless its last entry would take them in.
    if (!rules.last_to_end && end + rules.trailer_size < kShortest) end = kShortest - rules.trailer_size;
    p.total = end + rules.trailer_size;
}

void place_region(Plan& p, const Rules& rules, const Region& r, std::uint64_t placed) {
    if (r.index == kDirectory)
        p.placed_directory = placed;
    else
        p.entries[static_cast<std::size_t>(r.index)].placed = placed + rules.prefix;
}

// An edit where entries keep their offsets: what stays, stays; the rest goes after everything, the bytes
// of gaps included, in the order of the regions.
void lay_out_in_place(Plan& p, const Rules& rules) {
    const Regions regions(p, rules);
    const bool apart = rules.dir_place == DirPlace::Apart;
    std::vector<std::size_t> after;
    std::uint64_t end = rules.header_size;
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const Region r = regions[k];
        const std::uint64_t next = next_start(p, rules, regions, k, cursor);
        // New bytes (a replaced entry's, the directory's) stay only in room of their own, over nothing else.
        const bool room = r.at != kNowhere && r.at >= rules.header_size && r.at >= end && r.at <= next &&
                          r.size <= next - r.at;
        const bool keep = r.replaced || r.index == kDirectory ? !apart && room : stays(r, rules, end, next);
        if (r.size == 0 && r.at != kNowhere) {
            place_region(p, rules, r, r.at);
        } else if (r.size != 0 && keep) {
            place_region(p, rules, r, r.at);
            end = std::max(end, r.at + r.size);
        } else {
            after.push_back(k);
        }
    }
    p.kept = after.empty();
    p.kept_until = kNowhere;
    if (!p.kept) {
        for (const Gap& g : p.gaps) end = std::max(end, g.at + g.size);
        // The old directory's room is not reused where the directory moves: a second file may still read it.
        if (apart && p.has_size) end = std::max(end, p.size);
    }
    for (const std::size_t k : after) {
        place_region(p, rules, regions[k], end);
        end += regions[k].size;
    }
    for (Entry& e : p.entries)
        if (shares(p, rules, e)) e.placed = p.entries[static_cast<std::size_t>(e.share)].placed;
    set_length(p, rules, end);
}

} // namespace

bool keeps_places(const Rules& rules) {
    // A directory fixed after the header cannot go after everything: there the plain layout holds.
    return rules.data_place == DataPlace::Anywhere && rules.dir_place != DirPlace::AfterHeader;
}

void lay_out(Plan& p, const Rules& rules) {
    if (p.keep_places && keeps_places(rules)) {
        lay_out_in_place(p, rules);
        return;
    }
    p.keep_places = false;
    p.first_moved = -1;
    const std::uint64_t header = rules.header_size;
    const Regions regions(p, rules);
    bool moved = false;
    bool data_begun = false;
    std::uint64_t end = header;
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const Region r = regions[k];
        std::uint64_t placed = canonical_start(r, rules, end);
        const bool keep = !moved && in_order(r, rules, end, data_begun);
        data_begun = data_begun || (r.index != kDirectory && r.size != 0);
        // An empty entry takes no room: it keeps its offset while nothing before it moved. One that held
        // bytes moves what follows it where offsets follow from the sizes.
        if (r.size == 0 && (r.unchanged || rules.data_place == DataPlace::Anywhere)) {
            if (keep && r.at != kNowhere) placed = r.at;
        } else {
            if (keep && stays(r, rules, end, next_start(p, rules, regions, k, cursor))) {
                placed = r.at;
            } else if (!moved) {
                moved = true;
                p.first_moved = r.index;
                p.kept_until = r.at != kNowhere ? std::min(r.at, end) : end;
            }
            end = std::max(end, placed + r.size);
        }
        place_region(p, rules, r, placed);
    }
    for (Entry& e : p.entries)
        if (shares(p, rules, e)) e.placed = p.entries[static_cast<std::size_t>(e.share)].placed;
    p.kept = !moved;
    if (p.kept) p.kept_until = kNowhere;
    room_before_data(p, rules, end);
    set_length(p, rules, end);
}

} // namespace plan
