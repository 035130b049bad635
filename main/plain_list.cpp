// L: one line per entry on standard output, with its number, offset, size and name.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/cp437.h"
#include "console/decimal.h"
#include "console/plain.h"
#include "main/main.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "output/entry_copy.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;
using namespace detail;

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
    // Writes the number and gives the byte after it; writes over up to 15 bytes past it.
    char* put(char* p) const {
        std::memcpy(p, digits_.data(), digits_.size());
        return p + len_;
    }

private:
    std::array<char, 16> digits_{}; // up to 10 digits; put() copies all 16 in one go
    int len_ = 0;
};

// Number, offset, size and name of the current entry, as one line.
// The entry's number and its name write over up to 15 and 8 bytes past themselves.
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

} // namespace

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
    Picks picks(names);
    const std::string opened_with = open_warning(v);

    Unreadable bad;
    Damaged damaged;
    const std::int64_t data_size = entry_copy::data_size(v);
    LineNumber number;
    number.set(1);
    std::uint32_t numbered = 1; // the number `number` holds
    const unsigned long missing = read_in_order(v, bad, [&](std::uint32_t n) {
        if (n + 1 != numbered) number.set(n + 1); // entries that could not be read keep their numbers
        if (picks.empty() || picks.take(v, n)) {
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
    if (!opened_with.empty()) {
        plain::error_line("%s: %s", archive, opened_with.c_str());
        ok = false;
    }
    ok = report_unreadable(archive, bad, missing) && ok;
    ok = report_damaged(archive, damaged) && ok;
    ok = picks.report_unpicked(v, archive) && ok;
    return ok ? kOk : kFailed;
}

} // namespace plain_commands
