// What L and P share: the archive object's reports, the form names are compared in, and the reading of
// entries in order with the first entry that cannot be read kept for the report.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "main/plain_commands.h"

namespace plain_commands::detail {

// The first entry that could not be read, for the report.
struct Unreadable {
    unsigned long count = 0;
    std::uint32_t first = 0;        // its number, from 1
    std::array<char, 260> reason{}; // ": " and why, from the archive object's fault record, or nothing

    void note(const CVeskFiles& v, std::uint32_t n);
};

// The entry that "#N" names, 1 to 4294967295 (larger stays larger); false when `what` is not '#' and
// digits only.
bool entry_number(const char* what, std::uint64_t& n);

// The entry that `what` names ('#N', or the first whose name matches) made current, its index in `n`;
// false with the fault reported.
bool find_entry(CVeskFiles& v, const char* archive, const char* what, std::uint32_t& n);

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

// A stored name longer than FileRec.name holds (FileRec.long_len), read from the archive a piece at a
// time. Like every name it ends at its first zero byte. `piece` gets each piece's bytes, with eight zero
// bytes readable past them; false when the archive cannot be read.
template <class Piece> bool each_long_piece(const CVeskFiles& v, Piece&& piece) {
    static std::array<char, 4096 + 8> buf{}; // the last eight stay zero
    constexpr std::size_t kPiece = buf.size() - 8;
    std::uint64_t at = v.FileRec.long_at;
    std::uint64_t left = v.FileRec.long_len;
    while (left > 0) {
        const std::size_t ask = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
        const ssize_t r = ::pread(v.veskf.fd(), buf.data(), ask, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const auto got = static_cast<std::size_t>(r);
        const std::size_t n = ::strnlen(buf.data(), got);
        piece(buf.data(), n);
        std::memset(buf.data(), 0, got); // a shorter piece next must not read on into these bytes
        if (n < got) return true;
        at += got;
        left -= got;
    }
    return true;
}

// The current entry's name as the patterns see it. A name longer than FileRec.name holds is matched by its
// first and last 255 bytes, and whole only against a pattern as long: a pattern of at most 255 bytes with
// a star at its end looks only at the first ones, with a star at its start only at the last.
class EntryForm {
public:
    void take(const CVeskFiles& v);
    bool matches(std::string_view pattern, const CVeskFiles& v);

private:
    bool equals_whole(std::string_view pattern, const CVeskFiles& v);

    MatchForm head_form_, tail_form_, piece_form_;
    std::string_view head_, tail_;
    bool long_ = false;
};

// The names given to L or X: '#N' picks entry N as L numbers it, as P, R, D and N take it; any other name
// is a pattern. Remembers which names picked something, for the report.
class Picks {
public:
    explicit Picks(std::span<char* const> names);
    bool empty() const { return words_.empty(); }
    // Whether entry n (from 0), the current one, is picked; marks every name that picks it.
    bool take(const CVeskFiles& v, std::uint32_t n);
    // Names each word that picked nothing on standard error; false when there was one.
    bool report_unpicked(const CVeskFiles& v, const char* archive) const;

private:
    struct Word {
        const char* given;
        std::string pattern;
        std::uint64_t number = 0;
        bool by_number = false; // '#N'; an empty word is a pattern that finds an empty name
        bool found = false;
    };
    std::vector<Word> words_;
    bool any_pattern_ = false;
    EntryForm form_;
};

// The current entry's name as L prints it, for a report.
struct ShownName {
    std::array<char, CVeskFiles::kNameSize * 3 + 8> text{}; // name_to_line writes up to 8 bytes past
    const char* of(const CVeskFiles& v);
};

} // namespace plain_commands::detail
