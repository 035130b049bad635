// B after the layout: entries whose places overlap must agree on their shared bytes, and what the layout
// could not keep as the manifest recorded it is told.
#include <algorithm>
#include <string>
#include <vector>

#include "console/plain.h"
#include "output/open_below.h"
#include "writer/crc32.h"
#include "writer/plan_check.h"

namespace plan {
namespace {

// An entry's file: the one kept open since its check, or opened now into `opened`; -1 when it cannot be.
int file_of(const plan::Entry& e, int base, confined::Fd& opened) {
    if (e.fd >= 0) return e.fd;
    const char* why = nullptr;
    opened.fd = confined::open_below(base, e.path, why);
    return opened.fd;
}

using plan::number_of;

// Two entries whose places overlap and whose files disagree on the bytes there: `first` placed before.
struct Clash {
    std::size_t first = 0, second = 0;
    std::uint64_t from = 0, to = 0;
};

// Finds the first clash in the order of the places, comparing each entry with the one placed before it that
// reaches furthest (whose bytes are, by then, those of every entry that covers them). Entries that share
// another's bytes where it stands were found the same whole already.
bool find_clash(const plan::Plan& p, int base, Clash& c) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        if (e.size != 0 && !plan::placed_with_share(p, e)) order.push_back(i);
    }
    const auto& es = p.entries;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return es[a].placed != es[b].placed ? es[a].placed < es[b].placed : a < b;
    });
    std::size_t furthest = 0;
    std::uint64_t reach = 0;
    for (const std::size_t i : order) {
        const plan::Entry& e = es[i];
        if (reach > e.placed) {
            const plan::Entry& m = es[furthest];
            const std::uint64_t to = std::min(reach, e.placed + e.size);
            confined::Fd a_open, b_open;
            const int a = file_of(m, base, a_open);
            const int b = file_of(e, base, b_open);
            if (a < 0 || b < 0 || !confined::same_bytes(a, e.placed - m.placed, b, 0, to - e.placed)) {
                c = {furthest, i, e.placed, to};
                return true;
            }
        }
        if (e.placed + e.size > reach) {
            furthest = i;
            reach = e.placed + e.size;
        }
    }
    return false;
}

// Whether the entry's file no longer holds the bytes whose sum the manifest recorded; false without one.
bool changed(const plan::Entry& e, int base) {
    confined::Fd opened;
    const int fd = file_of(e, base, opened);
    std::uint32_t sum = 0;
    return e.has_sum && (fd < 0 || !crc32::of_file(fd, 0, e.size, sum) || sum != e.sum);
}

} // namespace

bool settle_overlaps(plan::Plan& p, const plan::Rules& rules, int base, const std::string& where,
                     Refusal& r) {
    Clash c;
    while (find_clash(p, base, c)) {
        plan::Entry& a = p.entries[c.first];
        plan::Entry& b = p.entries[c.second];
        const bool a_changed = changed(a, base);
        const bool b_changed = changed(b, base);
        plan::Entry& mover = b_changed ? b : a;
        if ((!a_changed && !b_changed) || !a.has_sum || !b.has_sum || mover.unsettled)
            return r.refuse(line_of(where, b.line),
                            "entry #" + std::to_string(number_of(p, c.second)) + " and entry #" +
                                std::to_string(number_of(p, c.first)) + " (line " + std::to_string(a.line) +
                                ") both hold the bytes at " + std::to_string(c.from) + " to " +
                                std::to_string(c.to - 1) + ", and their files " + std::string(b.path) +
                                " and " + std::string(a.path) +
                                " disagree there, and no sum= says which of them changed: give the one that "
                                "should move the offset '-'");
        // The one that changed is laid out anew, and with it what the layout puts after it.
        mover.unsettled = true;
        plan::lay_out(p, rules);
    }
    return true;
}

} // namespace plan

namespace plan {
namespace {

namespace plain = con::plain;

std::string entry_at(const plan::Plan& p, std::size_t i, const std::string& where) {
    return line_of(where, p.entries[i].line) + ": entry #" + std::to_string(number_of(p, i));
}

// The entry the layout moved first though its file is as recorded: its recorded place cannot be kept.
void tell_moved(const plan::Plan& p, const plan::Rules& rules, const std::string& where) {
    if (p.first_moved < 0) return;
    const auto i = static_cast<std::size_t>(p.first_moved);
    const plan::Entry& e = p.entries[i];
    if (!e.has_offset || !e.has_recorded || e.recorded != e.size || e.unsettled || e.covered != Cover::None)
        return;
    const char* why = e.offset < std::uint64_t{rules.header_size} + rules.prefix ? "inside the header"
                      : e.offset > rules.max_size
                          ? "past what the format's offsets reach"
                          : "away from where the entry before it ends, where the format "
                            "keeps no room between entries";
    plain::error_line(
        "%s was recorded at offset %llu, %s: laid out anew at %llu, and what follows it with it",
        entry_at(p, i, where).c_str(), static_cast<unsigned long long>(e.offset), why,
        static_cast<unsigned long long>(e.placed));
}

const char* covering_name(Cover c) {
    return c == Cover::Header ? "header" : c == Cover::Directory ? "directory" : "trailer";
}

// Whether every entry's file is as long as the entry was recorded: no file asks for a longer archive.
bool sizes_as_recorded(const plan::Plan& p) {
    return std::all_of(p.entries.begin(), p.entries.end(),
                       [](const plan::Entry& e) { return e.has_recorded && e.recorded == e.size; });
}

} // namespace

bool tell_changes(const plan::Plan& p, const plan::Rules& rules, const std::string& where) {
    bool told = false;
    if (p.first_moved >= 0) {
        const plan::Entry& e = p.entries[static_cast<std::size_t>(p.first_moved)];
        told = e.has_offset && e.has_recorded && e.recorded == e.size && !e.unsettled &&
               e.covered == Cover::None;
        tell_moved(p, rules, where);
    }
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        if (e.covered == Cover::None) continue;
        plain::error_line("%s was recorded at offset %llu, where the new archive holds its %s, whose bytes "
                          "there are not the entry's: laid out anew at %llu, and what follows it with it",
                          entry_at(p, i, where).c_str(), static_cast<unsigned long long>(e.offset),
                          covering_name(e.covered), static_cast<unsigned long long>(e.placed));
        told = true;
    }
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        if (!e.cut || !e.has_recorded || e.size >= e.recorded) continue;
        plain::error_line("%s was cut short in the archive it came from (held=%llu of %llu bytes): the new "
                          "entry holds the %llu bytes of its file",
                          entry_at(p, i, where).c_str(), static_cast<unsigned long long>(e.held),
                          static_cast<unsigned long long>(e.recorded),
                          static_cast<unsigned long long>(e.size));
        told = true;
    }
    // Everything kept its place and size, yet the recorded length is shorter than they take.
    if (p.kept && p.has_size && p.total != p.size && sizes_as_recorded(p)) {
        plain::error_line("%s: the archive was recorded as %llu bytes long, which its entries and directory "
                          "outrun: the new archive is %llu bytes long",
                          line_of(where, p.size_line).c_str(), static_cast<unsigned long long>(p.size),
                          static_cast<unsigned long long>(p.total));
        told = true;
    }
    if (p.has_count && p.count != p.entries.size()) {
        plain::error_line(
            "%s: the directory counted %llu entries and the manifest lists %zu: the new directory "
            "counts %zu",
            line_of(where, p.count_line).c_str(), static_cast<unsigned long long>(p.count), p.entries.size(),
            p.entries.size());
        told = true;
    }
    return told;
}

} // namespace plan
