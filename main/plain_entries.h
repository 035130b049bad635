// What L and P share: the archive object's reports, the form names are compared in, and the reading of
// entries in order with the first entry that cannot be read kept for the report.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/veskfs.h"

namespace plain_commands::detail {

// The first entry that could not be read, for the report.
struct Unreadable {
    unsigned long count = 0;
    std::uint32_t first = 0;        // its number, from 1
    std::array<char, 260> reason{}; // ": " and why, from the archive object's fault record, or nothing

    void note(const CVeskFiles& v, std::uint32_t n);
};

// Reads entry n; false when it cannot be read, which `bad` notes, or when the directory turned out to end
// before it (a count found on the way), which is no fault.
bool read_entry(CVeskFiles& v, std::uint32_t n, Unreadable& bad);

// Reads the entries in order from the first, as a count left to the reading (CountWhileReading) needs, and
// hands each entry read to `on_entry` (with its number from 0) until it returns false. A walk over
// variable-length entries cannot go past one it cannot read: the reading ends there. Gives how many of the
// directory's entries were not read.
template <class OnEntry> unsigned long read_in_order(CVeskFiles& v, Unreadable& bad, OnEntry&& on_entry) {
    const bool fixed = v.VeskfInfo.rec_len != 0;
    const std::uint32_t& count = v.VeskfInfo.files_count; // read afresh: a pending count is found on the way
    unsigned long missing = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (read_entry(v, n, bad)) {
            if (!on_entry(n)) break;
            continue;
        }
        if (n >= count) break; // the directory ended before this entry: nothing is missing
        if (!fixed) return missing + (count - n);
        ++missing;
    }
    return missing;
}

// What Open found amiss in an archive it opened (a directory cut to what fits), for the report; empty when
// nothing. Asked before the first entry is read.
std::string open_warning(const CVeskFiles& v);

// Reports what could not be read; false when everything could.
bool report_unreadable(const char* archive, const Unreadable& bad, unsigned long missing);

} // namespace plain_commands::detail
