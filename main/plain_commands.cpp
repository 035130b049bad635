// L and P: the directory and one entry's bytes on standard output, for scripts and pipes. This file holds
// their runs and what they share; the listing is in plain_list.cpp, the entry's bytes in plain_print.cpp.
//
// Names are shown as L prints them (code page 437 as UTF-8, control bytes as '?') and taken back in that
// form: a name given to L or P is turned into code page 437 and compared, upper-cased, with each entry's
// name brought into the same form, so a name copied from L's output finds its entry.
#include "main/plain_commands.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/cp437.h"
#include "console/plain.h"
#include "main/convert_commands.h"
#include "main/main.h"
#include "main/plain_entries.h"

namespace plain_commands {

namespace plain = con::plain;

namespace detail {

void Unreadable::note(const CVeskFiles& v, std::uint32_t n) {
    if (count++ != 0) return;
    first = n + 1;
    // Not every refusal comes with a fault of its own.
    const bool told = v.Fault.kind != CVeskFiles::s_Fault::None;
    std::snprintf(reason.data(), reason.size(), "%s%s", told ? ": " : "", told ? v.FaultReason() : "");
}

bool read_entry(CVeskFiles& v, std::uint32_t n, Unreadable& bad) {
    v.ReadRec(static_cast<long>(n));
    if (v.FileRec.set != 0) return true;
    if (n < v.VeskfInfo.files_count) bad.note(v, n);
    return false;
}

std::string open_warning(const CVeskFiles& v) {
    return v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut ? v.FaultReason() : "";
}

bool report_unreadable(const char* archive, const Unreadable& bad, unsigned long missing) {
    if (bad.count == 0) return true;
    if (missing > 1) {
        plain::error_line("%s: entry #%lu cannot be read%s; %lu entries not listed", archive,
                          static_cast<unsigned long>(bad.first), bad.reason.data(), missing);
    } else {
        plain::error_line("%s: entry #%lu cannot be read%s", archive, static_cast<unsigned long>(bad.first),
                          bad.reason.data());
    }
    return false;
}

void EntryForm::take(const CVeskFiles& v) {
    head_ = head_form_.of(v);
    long_ = v.FileRec.long_len != 0;
    if (!long_) return;
    constexpr std::size_t keep = CVeskFiles::kNameSize - 1;
    std::array<char, keep + 8> last{};
    std::size_t held = 0;
    each_long_piece(v, [&](const char* p, std::size_t n) {
        if (n >= keep) {
            std::memcpy(last.data(), p + n - keep, keep);
            held = keep;
            return;
        }
        const std::size_t stay = held + n > keep ? keep - n : held;
        std::memmove(last.data(), last.data() + held - stay, stay);
        std::memcpy(last.data() + stay, p, n);
        held = stay + n;
    });
    tail_ = tail_form_.of(last.data(), held, 0);
}

bool EntryForm::matches(std::string_view pattern, const CVeskFiles& v) {
    if (!long_) return matching::matches(pattern, head_);
    if (pattern.empty()) return false;
    return (pattern.back() == '*' && matching::matches(pattern, head_)) ||
           (pattern.front() == '*' && matching::matches(pattern, tail_)) || equals_whole(pattern, v);
}

// Whether the whole long name, in the form compared, is `pattern` (as copied from L's output).
bool EntryForm::equals_whole(std::string_view pattern, const CVeskFiles& v) {
    constexpr std::size_t keep = CVeskFiles::kNameSize - 1;
    if (pattern.size() <= keep) return false;
    std::size_t at = 0;
    bool same = true;
    each_long_piece(v, [&](const char* piece, std::size_t n) {
        for (std::size_t i = 0; same && i < n; i += keep) {
            const std::string_view f = piece_form_.of(piece + i, n - i < keep ? n - i : keep, 0);
            same = f.size() <= pattern.size() - at && pattern.substr(at, f.size()) == f;
            at += f.size();
        }
    });
    return same && at == pattern.size();
}

Picks::Picks(std::span<char* const> names) {
    words_.reserve(names.size());
    for (const char* given : names) {
        Word& w = words_.emplace_back();
        w.given = given;
        w.by_number = entry_number(given, w.number);
        if (!w.by_number) {
            w.pattern = pattern_of(given);
            any_pattern_ = true;
        }
    }
}

bool Picks::take(const CVeskFiles& v, std::uint32_t n) {
    if (any_pattern_) form_.take(v);
    bool taken = false;
    for (Word& w : words_) {
        const bool picks = w.by_number ? w.number == std::uint64_t{n} + 1 : form_.matches(w.pattern, v);
        if (picks) taken = w.found = true;
    }
    return taken;
}

bool Picks::report_unpicked(const CVeskFiles& v, const char* archive) const {
    bool ok = true;
    for (const Word& w : words_) {
        if (w.found) continue;
        if (w.by_number)
            plain::error_line("%s: no entry %s: the archive holds %lu entries", archive, w.given,
                              static_cast<unsigned long>(v.VeskfInfo.files_count));
        else
            plain::error_line("%s: no entry matches '%s'", archive, w.given);
        ok = false;
    }
    return ok;
}

const char* ShownName::of(const CVeskFiles& v) {
    const std::size_t n =
        con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len, text.data());
    text[n] = '\0';
    return text.data();
}

} // namespace detail

namespace {

// Why the archive could not be opened: the system's reason, or that its format is not known.
void report_open_failure(const CVeskFiles& v, const char* archive) {
    using Fault = CVeskFiles::s_Fault;
    switch (v.Fault.kind) {
    case Fault::PathTooLong:
    case Fault::CannotOpen: plain::error_line("%s: %s", archive, v.FaultReason()); return;
    case Fault::PipeNotHeld:
        plain::error_line("%s: cannot hold the piped archive in %s: %s", archive,
                          ArchiveStream::temporary_directory(), v.FaultReason());
        return;
    default: break;
    }
    // Detection or the header could not read the archive: a fault of the file, not of its format.
    if (v.veskf.read_error() != 0)
        plain::error_line("%s: cannot read the archive: %s", archive, std::strerror(v.veskf.read_error()));
    else
        plain::error_line("%s: not a known archive format", archive);
}

// Whether `fd` is one of the files the archive is read from (`P NAME 1<> x.wad`): written, it would
// overwrite the bytes being copied out of it.
bool writes_into_archive(const CVeskFiles& v, int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && v.IsArchiveFile(st);
}

} // namespace

std::string pattern_of(const char* given) {
    std::string p(given);
    p.resize(con::utf8_to_cp437(p, p.data()));
    UpStr(p.data());
    return p;
}

std::string_view MatchForm::of(const char* name, std::size_t cap, std::size_t typed) {
    const std::size_t n = con::name_to_line(name, cap, typed, text.data());
    const std::size_t m = con::utf8_to_cp437({text.data(), n}, text.data());
    text[m] = '\0';
    UpStr(text.data());
    return {text.data(), m};
}

std::string_view MatchForm::of(const CVeskFiles& v) {
    return of(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len);
}

void report_open(const CVeskFiles& v, const char* archive) { report_open_failure(v, archive); }

int run_list(Call& c) {
    // The option only as the first word after L: an entry named --json is listed by '--json*'.
    if (c.argc > 3 && std::strcmp(c.argv[3], "--json") == 0) return list_json(veskf, c.archive(), c.words(4));
    return list(veskf, c.archive(), c.words(3));
}

int run_list_stored(Call& c) { return list_stored(veskf, c.archive(), c.words(3)); }

namespace {

// Options after P's entry convert it: P NAME --png. Gives kUsage where they are wrong (said), else kOk.
int conversion_of(const Call& c, detail::Conversion& conversion, bool& converting) {
    converting = c.argc > 4 && std::strncmp(c.argv[4], "--", 2) == 0;
    if (converting) return detail::parse_conversion(c.archive(), "P", c.words(4), conversion);
    if (c.argc == 4) return kOk;
    plain::error_line("%s: P takes one entry name or #number, not %d (see tovrak --help)", c.archive(),
                      c.argc - 3);
    return kUsage;
}

} // namespace

int check_print(Call& c) {
    detail::Conversion conversion;
    bool converting = false;
    if (const int code = conversion_of(c, conversion, converting); code != kOk) return code;
    if (!plain::is_terminal()) return kOk;
    plain::error_line("%s: P writes an entry's bytes: send them to a file or a pipe, not to the terminal",
                      c.archive());
    return kUsage;
}

int run_print(Call& c) {
    const char* archive = c.archive();
    detail::Conversion conversion;
    bool converting = false;
    conversion_of(c, conversion, converting); // checked before the archive was opened
    if (writes_into_archive(veskf, plain::fd())) {
        plain::error_line("%s: the output is the archive being read; nothing written", archive);
        return kFailed;
    }
    if (converting) return print_converted(veskf, archive, c.argv[3], conversion, plain::fd());
    return print(veskf, archive, c.argv[3], plain::fd());
}

} // namespace plain_commands
