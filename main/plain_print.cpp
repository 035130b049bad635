// P: one entry's bytes on standard output, the entry named or numbered.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "output/entry_copy.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;
using namespace detail;

} // namespace

// A false result may leave n changed: "#12a" stores 12 before the letter is met, so n counts only
// after true.
bool detail::entry_number(const char* what, std::uint64_t& n) {
    if (what[0] != '#' || what[1] == '\0') return false;
    n = 0;
    for (const char* c = what + 1; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        // The test comes before the multiplication, so n never exceeds 42949672959 and cannot
        // overflow 64 bits. "#99999999999" stops at 9999999999 after ten digits, still above any
        // 32-bit count, and the caller's range check refuses it.
        if (n <= 0xFFFFFFFFull) n = n * 10 + static_cast<std::uint64_t>(*c - '0'); // larger stays too large
    }
    return true;
}

bool detail::find_entry(CVeskFiles& v, const char* archive, const char* what, std::uint32_t& n) {
    const std::string opened_with = open_warning(v);
    const std::uint32_t count = v.VeskfInfo.files_count;
    std::uint64_t number = 0;
    if (entry_number(what, number)) {
        // Refusing 0 here keeps number - 1 from wrapping, and the upper bound, a 32-bit count,
        // makes the narrowing below lossless.
        if (number == 0 || number > count) {
            plain::error_line("%s: no entry %s: the archive holds %lu entries%s%s", archive, what,
                              static_cast<unsigned long>(count), opened_with.empty() ? "" : "; ",
                              opened_with.c_str());
            return false;
        }
        n = static_cast<std::uint32_t>(number - 1);
        Unreadable bad;
        if (read_entry(v, n, bad)) return true;
        // Nothing is passed as missing: one entry was asked for, so those after it do not count as
        // unread.
        report_unreadable(archive, bad, 0);
        return false;
    }
    const std::string pattern = pattern_of(what);
    EntryForm form;
    Unreadable bad;
    bool found = false;
    // Stopping at the first match leaves that entry current in v, which print relies on. n follows
    // the walk, so without a match it is just the last entry read.
    read_in_order(v, bad, [&](std::uint32_t k) {
        n = k;
        form.take(v);
        found = form.matches(pattern, v);
        return !found;
    });
    // A match wins over an unreadable entry passed on the way: with fixed-length records the walk
    // goes on past it, and nothing is said about it.
    if (found) return true;
    // The unreadable entry may be the one sought, so it is named here in preference to what Open
    // found amiss.
    if (bad.count != 0)
        plain::error_line("%s: no entry matches '%s'; entry #%lu cannot be read%s", archive, what,
                          static_cast<unsigned long>(bad.first), bad.reason.data());
    else
        plain::error_line("%s: no entry matches '%s'%s%s", archive, what, opened_with.empty() ? "" : "; ",
                          opened_with.c_str());
    return false;
}

int print(CVeskFiles& v, const char* archive, const char* what, int dst) {
    std::uint32_t n = 0;
    if (!find_entry(v, archive, what, n)) return kFailed;

    // Copies the entry that find_entry left current; n serves the messages alone, where index 0 is
    // shown as #1.
    const entry_copy::Outcome out = entry_copy::write_entry(v, dst);
    if (out.ok()) return kOk;
    const auto number_shown = static_cast<unsigned long>(n) + 1;
    switch (out.status) {
    case entry_copy::Status::WriteError:
        if (out.error == EPIPE) return kFailed; // the reader has gone: nothing to say
        plain::error_line("%s: cannot write entry #%lu: %s", archive, number_shown, std::strerror(out.error));
        break;
    case entry_copy::Status::Unpackable:
        plain::error_line("%s: cannot unpack entry #%lu: its packed data are damaged", archive, number_shown);
        break;
    // Part of the entry may already be on dst, so the message sets the bytes written against the
    // size, and the exit code tells a script that the output is short.
    case entry_copy::Status::Damaged: {
        ShownName name;
        plain::error_line("%s: entry #%lu (%s) runs past the end of the archive: %llu of %lu bytes written",
                          archive, number_shown, name.of(v), static_cast<unsigned long long>(out.written),
                          static_cast<unsigned long>(v.FileRec.size));
        break;
    }
    case entry_copy::Status::DataFileError:
        plain::error_line("%s: cannot open the data file of entry #%lu: %s", archive, number_shown,
                          std::strerror(out.error));
        break;
    default:
        plain::error_line("%s: cannot read entry #%lu: %s", archive, number_shown, std::strerror(out.error));
        break;
    }
    return kFailed;
}

} // namespace plain_commands
