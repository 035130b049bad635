// L and P: the directory and one entry's bytes on standard output, for scripts and pipes.
//
// Names are shown as L prints them (code page 437 as UTF-8, control bytes as '?') and taken back in that
// form: a name given to L or P is turned into code page 437 and compared, upper-cased, with each entry's
// name brought into the same form, so a name copied from L's output finds its entry.
#include "main/plain_commands.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/entry_copy.h"
#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/cp437.h"
#include "console/decimal.h"
#include "console/plain.h"
#include "main/main.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;

// What the archive object reported through its message line, kept for the one-line reports.
struct Reports {
    std::array<char, 256> last{}; // the latest message, trimmed
    unsigned long count = 0;
};
Reports g_reports;

// "ReadRec: Error reading\n" becomes "error reading", "Open: directory holds 3 of 9 entries" loses
// its "Open: ": the report names the archive and the entry itself.
void keep_message(const char* text) {
    std::string_view t(text);
    for (std::string_view prefix : {"ReadRec: ", "Open: "}) {
        if (t.substr(0, prefix.size()) == prefix) t.remove_prefix(prefix.size());
    }
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ' || t.back() == '!')) t.remove_suffix(1);
    const std::size_t n = t.size() < g_reports.last.size() - 1 ? t.size() : g_reports.last.size() - 1;
    std::memcpy(g_reports.last.data(), t.data(), n);
    g_reports.last[n] = '\0';
    if (n >= 2 && g_reports.last[0] >= 'A' && g_reports.last[0] <= 'Z' && g_reports.last[1] >= 'a' &&
        g_reports.last[1] <= 'z')
        g_reports.last[0] = static_cast<char>(g_reports.last[0] - 'A' + 'a');
    ++g_reports.count;
}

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
// first and last 255 bytes: a pattern has at most 255, so a star at its end looks only at the first ones,
// a star at its start only at the last, and without a star it never equals so long a name.
class EntryForm {
public:
    void take(const CVeskFiles& v) {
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
    bool matches(std::string_view pattern, const CVeskFiles& v) {
        if (!long_) return matching::matches(pattern, head_);
        if (pattern.empty()) return false;
        return (pattern.back() == '*' && matching::matches(pattern, head_)) ||
               (pattern.front() == '*' && matching::matches(pattern, tail_)) || equals_whole(pattern, v);
    }

private:
    // Whether the whole long name, in the form compared, is `pattern` (as copied from L's output).
    bool equals_whole(std::string_view pattern, const CVeskFiles& v) {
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

    MatchForm head_form_, tail_form_, piece_form_;
    std::string_view head_, tail_;
    bool long_ = false;
};

// The first entry that could not be read, for the report.
struct Unreadable {
    unsigned long count = 0;
    std::uint32_t first = 0;        // its number, from 1
    std::array<char, 260> reason{}; // ": " and the message, or nothing

    void note(std::uint32_t n, unsigned long messages_before) {
        if (count++ != 0) return;
        first = n + 1;
        // Not every refusal comes with a message of its own.
        const bool told = g_reports.count != messages_before;
        std::snprintf(reason.data(), reason.size(), "%s%s", told ? ": " : "",
                      told ? g_reports.last.data() : "");
    }
};

// Reads entry n; false when it cannot be read, which `bad` notes, or when the directory turned out to end
// before it (a count found on the way), which is no fault.
bool read_entry(CVeskFiles& v, std::uint32_t n, Unreadable& bad) {
    const unsigned long before = g_reports.count;
    v.ReadRec(static_cast<long>(n));
    if (v.FileRec.set != 0) return true;
    if (n < v.VeskfInfo.files_count) bad.note(n, before);
    return false;
}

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

// The entry numbers of a listing, 1, 2, 3 and on, kept in decimal: counting on touches the last digit
// only, nine times in ten.
class LineNumber {
public:
    void set(std::uint32_t n) {
        len_ = static_cast<int>(con::put_decimal(digits_.data(), n) - digits_.data());
    }
    void next() {
        int i = len_ - 1;
        while (i >= 0 && digits_[static_cast<std::size_t>(i)] == '9')
            digits_[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits_[static_cast<std::size_t>(i)];
            return;
        }
        digits_[0] = '1'; // 99 becomes 100: every digit was a nine and is a zero now
        digits_[static_cast<std::size_t>(len_++)] = '0';
    }
    // Writes the number and gives the byte after it; like con::put_decimal, writes over up to 15 bytes past
    // it.
    char* put(char* p) const {
        std::memcpy(p, digits_.data(), digits_.size());
        return p + len_;
    }

private:
    std::array<char, 16> digits_{}; // up to 10 digits, then room for put_number's overrun
    int len_ = 0;
};

// Number, offset, size and name of the current entry, as one line.
// The numbers and the name write over up to 15 and 8 bytes past themselves.
constexpr std::size_t kLineMax = 3 * 11 + CVeskFiles::kNameSize * 3 + 1 + 16;
static_assert(kLineMax <= plain::kMaxSpace);

void put_line(const CVeskFiles& v, const LineNumber& number) {
    char* p = plain::space(kLineMax);
    p = number.put(p);
    *p++ = '\t';
    p = con::put_decimal(p, v.FileRec.offset);
    *p++ = '\t';
    p = con::put_decimal(p, v.FileRec.size);
    *p++ = '\t';
    if (v.FileRec.long_len == 0) {
        p += con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len, p);
    } else {
        // The whole stored name, a piece at a time: it may be longer than the output buffer.
        plain::commit(p);
        each_long_piece(v, [](const char* piece, std::size_t n) {
            for (std::size_t at = 0; at < n;) {
                const std::size_t take = n - at < 1024 ? n - at : 1024;
                char* q = plain::space(take * 3 + 8);
                q += con::name_to_line(piece + at, take, 0, q);
                plain::commit(q);
                at += take;
            }
        });
        p = plain::space(1);
    }
    *p++ = '\n';
    plain::commit(p);
}

// Reports what could not be read; false when everything could.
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

// The current entry's name as L prints it, for a report.
struct ShownName {
    std::array<char, CVeskFiles::kNameSize * 3 + 8> text{}; // name_to_line writes up to 8 bytes past
    const char* of(const CVeskFiles& v) {
        const std::size_t n =
            con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len, text.data());
        text[n] = '\0';
        return text.data();
    }
};

// The first listed entry that runs past the end of the file that holds its data, for the report.
struct Damaged {
    unsigned long count = 0;
    std::uint32_t first = 0; // its number, from 1
    ShownName name;

    void check(const CVeskFiles& v, std::uint32_t n, std::int64_t data_size) {
        if (data_size < 0 || entry_copy::bytes_past_end(v, static_cast<std::uint64_t>(data_size)) == 0)
            return;
        if (count++ != 0) return;
        first = n + 1;
        name.of(v);
    }
};

// Reports the damaged entries listed; false when there were any.
bool report_damaged(const char* archive, const Damaged& d) {
    if (d.count == 0) return true;
    if (d.count > 1) {
        plain::error_line("%s: entry #%lu (%s) and %lu more run past the end of the archive", archive,
                          static_cast<unsigned long>(d.first), d.name.text.data(), d.count - 1);
    } else {
        plain::error_line("%s: entry #%lu (%s) runs past the end of the archive", archive,
                          static_cast<unsigned long>(d.first), d.name.text.data());
    }
    return false;
}

// The entry that "#N" names, 1 to 4294967295; false when `what` is not '#' and digits only.
bool entry_number(const char* what, std::uint64_t& n) {
    if (what[0] != '#' || what[1] == '\0') return false;
    n = 0;
    for (const char* c = what + 1; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        if (n <= 0xFFFFFFFFull) n = n * 10 + static_cast<std::uint64_t>(*c - '0'); // larger stays too large
    }
    return true;
}

// Why the archive could not be opened: the system's reason, or that its format is not known.
void report_open_failure(const CVeskFiles& v, const char* archive) {
    int err = 0;
    if (std::strlen(archive) >= static_cast<std::size_t>(CVeskFiles::kNameSize)) {
        err = ENAMETOOLONG;
    } else if (!v.veskf.is_open()) {
        err = v.veskf.open_error() != 0 ? v.veskf.open_error() : EIO;
    }
    if (v.veskf.copy_failed())
        plain::error_line("%s: cannot hold the piped archive in %s: %s", archive,
                          ArchiveStream::temporary_directory(), std::strerror(err));
    else if (err != 0)
        plain::error_line("%s: %s", archive, std::strerror(err));
    else if (v.veskf.read_error() != 0)
        // Detection could not read the archive's start: a fault of the file, not of its format.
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

bool upper_equals(const char* word, char letter) {
    return word[0] != '\0' && word[1] == '\0' && (word[0] == letter || word[0] == letter - 'A' + 'a');
}

} // namespace

void report_open(const CVeskFiles& v, const char* archive) { report_open_failure(v, archive); }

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

void collect_messages(CVeskFiles& v) {
    g_reports = Reports{};
    v.MsgSink = keep_message;
}

bool is_stored_listing(const char* word) {
    return (word[0] == 'L' || word[0] == 'l') && word[1] == '0' && word[2] == '\0';
}

bool is_plain_word(const char* word) {
    return upper_equals(word, 'L') || upper_equals(word, 'P') || upper_equals(word, 'X') ||
           upper_equals(word, 'B') || is_stored_listing(word);
}

int list_stored(CVeskFiles& v, const char* archive, std::span<char* const> names) {
    std::vector<std::string> patterns;
    patterns.reserve(names.size());
    for (const char* name : names) {
        patterns.emplace_back(name);
        UpStr(patterns.back().data());
    }
    std::array<char, CVeskFiles::kNameSize + 1> upper{};
    Unreadable bad;
    const unsigned long missing = read_in_order(v, bad, [&](std::uint32_t) {
        const std::size_t len = ::strnlen(v.FileRec.name.data(), v.FileRec.name.size());
        bool shown = patterns.empty();
        if (!shown) {
            std::memcpy(upper.data(), v.FileRec.name.data(), len);
            upper[len] = '\0';
            UpStr(upper.data());
            for (const std::string& p : patterns) shown = shown || matching::matches(p, {upper.data(), len});
        }
        if (shown) {
            char* p = plain::space(len + 1);
            std::memcpy(p, v.FileRec.name.data(), len);
            p[len] = '\0';
            plain::commit(p + len + 1);
        }
        return plain::error() == 0;
    });
    if (!plain::flush()) {
        plain::error_line("%s: cannot write the listing: %s", archive, std::strerror(plain::error()));
        return kFailed;
    }
    return report_unreadable(archive, bad, missing) ? kOk : kFailed;
}

int list(CVeskFiles& v, const char* archive, std::span<char* const> names) {
    std::vector<std::string> patterns;
    patterns.reserve(names.size());
    for (const char* name : names) patterns.push_back(pattern_of(name));
    std::vector<bool> found(patterns.size(), false);
    const unsigned long open_messages = g_reports.count;
    const std::string opened_with = open_messages != 0 ? g_reports.last.data() : "";

    EntryForm form;
    Unreadable bad;
    Damaged damaged;
    const std::int64_t data_size = entry_copy::data_size(v);
    LineNumber number;
    number.set(1);
    std::uint32_t numbered = 1; // the number `number` holds
    const unsigned long missing = read_in_order(v, bad, [&](std::uint32_t n) {
        if (n + 1 != numbered) number.set(n + 1); // entries that could not be read keep their numbers
        bool shown = true;
        if (!patterns.empty()) {
            form.take(v);
            shown = false;
            for (std::size_t k = 0; k < patterns.size(); ++k) {
                if (form.matches(patterns[k], v)) shown = found[k] = true;
            }
        }
        if (shown) {
            put_line(v, number);
            damaged.check(v, n, data_size);
        }
        // The next entry's number, made now: digits changed just before they are written out would hold the
        // write up.
        number.next();
        numbered = n + 2;
        return plain::error() == 0;
    });
    if (!plain::flush()) {
        plain::error_line("%s: cannot write the listing: %s", archive, std::strerror(plain::error()));
        return kFailed;
    }

    bool ok = true;
    if (open_messages != 0) {
        plain::error_line("%s: %s", archive, opened_with.c_str());
        ok = false;
    }
    ok = report_unreadable(archive, bad, missing) && ok;
    ok = report_damaged(archive, damaged) && ok;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (found[k]) continue;
        plain::error_line("%s: no entry matches '%s'", archive, names[k]);
        ok = false;
    }
    return ok ? kOk : kFailed;
}

int print(CVeskFiles& v, const char* archive, const char* what, int dst) {
    const std::string opened_with = g_reports.count != 0 ? g_reports.last.data() : "";
    const std::uint32_t count = v.VeskfInfo.files_count;
    std::uint64_t number = 0;
    std::uint32_t n = 0;
    if (entry_number(what, number)) {
        if (number == 0 || number > count) {
            plain::error_line("%s: no entry %s: the archive holds %lu entries%s%s", archive, what,
                              static_cast<unsigned long>(count), opened_with.empty() ? "" : "; ",
                              opened_with.c_str());
            return kFailed;
        }
        n = static_cast<std::uint32_t>(number - 1);
        Unreadable bad;
        if (!read_entry(v, n, bad)) {
            report_unreadable(archive, bad, 0);
            return kFailed;
        }
    } else {
        const std::string pattern = pattern_of(what);
        EntryForm form;
        Unreadable bad;
        bool found = false;
        read_in_order(v, bad, [&](std::uint32_t k) {
            n = k;
            form.take(v);
            found = form.matches(pattern, v);
            return !found;
        });
        if (!found) {
            if (bad.count != 0) {
                plain::error_line("%s: no entry matches '%s'; entry #%lu cannot be read%s", archive, what,
                                  static_cast<unsigned long>(bad.first), bad.reason.data());
            } else {
                plain::error_line("%s: no entry matches '%s'%s%s", archive, what,
                                  opened_with.empty() ? "" : "; ", opened_with.c_str());
            }
            return kFailed;
        }
    }

    const entry_copy::Outcome out = entry_copy::write_entry(v, dst);
    if (out.ok()) return kOk;
    const auto number_shown = static_cast<unsigned long>(n) + 1;
    switch (out.status) {
    case entry_copy::Status::WriteError:
        if (out.error == EPIPE) return kFailed; // the reader has gone: nothing to say
        plain::error_line("%s: cannot write entry #%lu: %s", archive, number_shown, std::strerror(out.error));
        break;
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

int run(int argc, char** argv) {
    if (upper_equals(argv[2], 'X')) return run_unpack(argc, argv);
    if (upper_equals(argv[2], 'B')) return run_build(argc, argv);
    plain::begin();
    const char* archive = argv[1];
    const bool printing = upper_equals(argv[2], 'P');
    if (printing) {
        if (argc < 4) {
            plain::error_line("%s: P needs an entry name or #number (see tovrak --help)", archive);
            return kUsage;
        }
        if (argc > 4) {
            plain::error_line("%s: P takes one entry name or #number, not %d (see tovrak --help)", archive,
                              argc - 3);
            return kUsage;
        }
        if (plain::is_terminal()) {
            plain::error_line(
                "%s: P writes an entry's bytes: send them to a file or a pipe, not to the terminal", archive);
            return kUsage;
        }
    }

    collect_messages(veskf);
    // A listing reads the directory once, in order: a directory that must be walked to be counted is
    // counted on the way.
    veskf.CountWhileReading = !printing;
    if (veskf.Open(archive) == 0) {
        report_open_failure(veskf, archive);
        return kFailed;
    }
    if (printing) {
        if (writes_into_archive(veskf, plain::fd())) {
            plain::error_line("%s: the output is the archive being read; nothing written", archive);
            return kFailed;
        }
        return print(veskf, archive, argv[3], plain::fd());
    }
    const std::span<char* const> names(argv + 3, static_cast<std::size_t>(argc - 3));
    if (is_stored_listing(argv[2])) return list_stored(veskf, archive, names);
    return list(veskf, archive, names);
}

} // namespace plain_commands
