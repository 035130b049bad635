// The manifest's reader: every line checked, a refusal names its line and says why.
#include "writer/manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "archive/formats/table.h"
#include "writer/conversion.h"
#include "writer/manifest_keys.h"
#include "writer/manifest_lines.h"
#include "writer/manifest_shares.h"
#include "writer/manifest_text.h"

namespace manifest {
namespace {

constexpr std::uint64_t kMostNumber = 0xFFFFFFFFu; // entries are numbered in 32 bits

// Holds what carries over from one line to the next. format_line must succeed first, since the
// other line methods use rules and format without a test for null. named runs parallel to
// p.entries: each entry line adds one number to it, 0 where it shares nothing, and resolve_shares
// reads both by the same index.
struct Reader {
    plan::Plan& p;
    const plan::Rules* rules = nullptr;
    Error& err;
    int line = 0;
    std::uint64_t bytes = 0; // the manifest's size where it is known
    // The number each entry's share= names (0: none), until the shares are resolved.
    std::vector<std::uint32_t> named;
    std::string name; // the name being read
    const formats::Format* format = nullptr;

    // Joins up to three pieces into the reason and ties it to the current line. It returns false
    // in every case, so a check can refuse and leave in one statement.
    bool fail(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        err.line = line;
        err.reason.assign(a);
        err.reason.append(b);
        err.reason.append(c);
        return false;
    }

    bool format_line(const std::vector<std::string_view>& c) {
        if (c.size() != 2) return fail("the format line is 'format', a tab and the format's word");
        const formats::Format* f = format_by_word(c[1]);
        if (f == nullptr) return fail("unknown format '", c[1], "'");
        // A format can be known by its word and still have no writer; such a manifest is refused
        // here, before rules could be set to null.
        if (f->writer == nullptr) {
            char text[320];
            std::snprintf(text, sizeof text, "B does not write %s archives: %s", f->name,
                          f->unwritten != nullptr ? f->unwritten : "their layout is not known whole enough");
            err.line = line;
            err.reason = text;
            return false;
        }
        // rules must be set before reserve_entries, which takes the count limit from it.
        rules = f->writer;
        format = f;
        reserve_entries();
        for (std::size_t k = 0; k < formats::kFormats.size(); ++k)
            if (formats::kFormats[k] == f) p.type = static_cast<int>(k);
        return true;
    }

    // Room for as many entries as short lines of the manifest's size could give, taken from the system
    // only as filled: the entries are not moved as they grow. Where the address space is limited below
    // that, they grow as they come.
    void reserve_entries() {
        // A manifest of 80,000 bytes reserves 10,000 entries, unless the format's limit is lower.
        // An unknown size is 0 and reserves nothing. The last bound, 16,777,216 entries, caps what
        // a huge file can ask for.
        constexpr std::uint64_t kShortLine = 8, kMostReserved = std::uint64_t{1} << 24;
        try {
            const std::uint64_t most = std::min({bytes / kShortLine, rules->max_count, kMostReserved});
            p.entries.reserve(most);
            named.reserve(most);
        } catch (const std::bad_alloc&) {}
    }

    // The shared keys are tried before the format's own fields, so a format field spelled like one
    // of them would not be reached. A key given twice is not refused: the later value replaces the
    // earlier.
    bool archive_line(const std::vector<std::string_view>& c) {
        if (c.size() < 3) return fail("an archive line is 'archive', a key and its value");
        if (c[1] == keys::kSize) {
            if (c.size() != 3 || !get_number(c[2], p.size)) return fail("the archive's size is one number");
            p.has_size = true;
            p.size_line = line;
            return true;
        }
        if (c[1] == keys::kCount) {
            if (c.size() != 3 || !get_number(c[2], p.count))
                return fail("the directory's count is one number");
            p.has_count = true;
            p.count_line = line;
            return true;
        }
        if (c[1] == keys::kDirectory) {
            if (c.size() != 4 || !get_number(c[2], p.directory) || !get_number(c[3], p.directory_bytes))
                return fail("the directory is an offset and a length");
            p.has_directory = true;
            return true;
        }
        // 768 bytes are 256 colours of three bytes each, so the value is 1536 hex digits long.
        if (c[1] == keys::kPalette) {
            if (c.size() != 3 || !get_hex(c[2], p.text, p.palette) || p.palette.size() != 768)
                return fail("the archive's palette is its 768 bytes in hex");
            return true;
        }
        const std::size_t k = field_index(rules->archive, c[1]);
        if (k == plan::kFields || c.size() != 3) return fail("unknown archive field '", c[1], "'");
        if (const char* why = get_value(rules->archive[k], c[2], p.text, p.field[k])) return fail(why);
        return true;
    }

    // The gap is built apart and joins the plan only once the whole line has passed. Inline bytes
    // must be as many as the length says: a length of 8 needs 16 hex digits. For a file, only the
    // path's presence is looked at here.
    bool gap_line(const std::vector<std::string_view>& c) {
        plan::Gap g;
        g.line = line;
        if (c.size() != 5 || !get_number(c[1], g.at) || !get_number(c[2], g.size) ||
            (c[3] != keys::kHex && c[3] != keys::kFile))
            return fail("a gap is its offset, its length, and 'hex' and its bytes or 'file' and a path");
        // Gaps lie between the regions: the header, the directory, each entry, a trailer.
        if (!room_for(p.gaps.size(), rules->max_count + 4, "more gaps than the regions of a ",
                      " archive leave room for"))
            return false;
        if (c[3] == keys::kHex) {
            if (!get_hex(c[4], p.text, g.bytes) || g.bytes.size() != g.size)
                return fail("the gap's bytes do not match its length");
        } else {
            if (c[4].empty()) return fail("the gap's file has no path");
            g.path = p.keep(c[4]);
        }
        p.gaps.push_back(g);
        return true;
    }

    // name is one buffer that serves every entry, so the entry takes what p.keep returns and not a
    // view of the buffer, which the next name overwrites.
    bool name_of(std::string_view text, plan::Entry& e) {
        const char* why = nullptr;
        if (!unescape_name(text, name, why)) return fail("the name ", why);
        e.name = p.keep(name);
        return true;
    }

    // One KEY=VALUE field of an entry line.
    bool entry_field(std::string_view text, plan::Entry& e, std::uint64_t& share) {
        // The first '=' divides the field, so a value may hold more of them.
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) return fail("a field is KEY=VALUE, not '", text, "'");
        const std::string_view key = text.substr(0, eq);
        const std::string_view value = text.substr(eq + 1);
        // The number goes back through `share` and not into the entry, because it may name an
        // entry further down; only resolve_shares can turn it into an index. 0 is refused since it
        // stands for "no share" in named.
        if (key == keys::kShare) {
            if (!get_number(value, share) || share == 0 || share > kMostNumber)
                return fail("share= takes an entry's number");
            return true;
        }
        if (key == keys::kSum) {
            if (!get_sum(value, e.sum)) return fail("sum= takes a CRC-32 as eight hex digits");
            e.has_sum = true;
            return true;
        }
        if (key == keys::kConvert) {
            plan::Conversion c;
            if (const char* why = get_conversion(value, p.text, c)) return fail(why);
            p.conversions.push_back(c);
            // Counted from 1, as in encode_fresh: the third conversion lies at index 2 and is
            // noted as 3.
            e.conversion = static_cast<std::uint32_t>(p.conversions.size());
            return true;
        }
        if (key == keys::kHeld) {
            std::uint64_t held = 0;
            if (!get_number(value, held)) return fail("held= takes a number");
            // Checked while still in 64 bits: 4294967296 cast to 32 bits would become 0. cut is
            // set for any value taken, so held=0 differs from an entry without the field.
            if (held > 0xFFFFFFFFu) return fail("held= past 4 GiB, where no archive of this format reaches");
            e.held = static_cast<std::uint32_t>(held);
            e.cut = true;
            return true;
        }
        const std::size_t f = field_index(rules->fields, key);
        if (f == plan::kFields) return fail("unknown entry field '", key, "'");
        if (const char* why = get_value(rules->fields[f], value, p.text, p.fields_for(e)[f]))
            return fail(why);
        return true;
    }

    // The format's count limit, at the line that passes it: a manifest of millions of lines is refused
    // there, not once all of them are held.
    bool room_for(std::size_t held, std::uint64_t most, const char* what, const char* limit) {
        // Asked before the new item is added: with a limit of 4096, the 4096th finds 4095 held and
        // passes, and the 4097th is refused.
        if (held < most) return true;
        return fail(what, format->name, std::string(limit) + " (" + std::to_string(most) + ")");
    }

    bool entry_line(const std::vector<std::string_view>& c) {
        if (c.size() < 6) return fail("an entry line is 'entry', number, name, path, size and offset");
        if (!room_for(p.entries.size(), rules->max_count, "more entries than ", " can count")) return false;
        // The entry joins the plan before its fields are checked, so a refused line leaves it
        // there half filled; the plan is of use only when the read returns true. e refers into
        // p.entries, so no other entry may be appended while it is in use.
        plan::Entry& e = p.entries.emplace_back();
        e.line = line;
        std::uint64_t number = 0;
        // '-' leaves the number at 0, which resolve_shares takes as unnumbered; a typed 0 is
        // therefore refused.
        if (c[1] != "-" && (!get_number(c[1], number) || number == 0 || number > kMostNumber))
            return fail("the entry's number is not a number from 1 to 4294967295");
        if (!name_of(c[2], e)) return false;
        e.path = p.keep(c[3]);
        // '-' leaves has_recorded unset, which tells a size not given from a size of 0; the offset
        // below works the same way.
        if (c[4] != "-") {
            if (!get_number(c[4], e.recorded)) return fail("the entry's size is not a number");
            e.has_recorded = true;
        }
        if (c[5] != "-") {
            if (!get_number(c[5], e.offset)) return fail("the entry's offset is not a number");
            e.has_offset = true;
        }
        std::uint64_t share = 0;
        for (std::size_t k = 6; k < c.size(); ++k)
            if (!entry_field(c[k], e, share)) return false;
        e.number = static_cast<std::uint32_t>(number);
        // Must happen once for each entry taken, or every later share would be read for the wrong
        // entry.
        named.push_back(static_cast<std::uint32_t>(share));
        return true;
    }

    // Whatever begins with no known word lands here, so a misspelled 'entry' with its many columns
    // meets the column check, whose message names both forms.
    bool minimal_line(const std::vector<std::string_view>& c) {
        if (c.size() != 2) return fail("an entry is its name, a tab and its path (or an 'entry' line)");
        if (!room_for(p.entries.size(), rules->max_count, "more entries than ", " can count")) return false;
        plan::Entry& e = p.entries.emplace_back();
        e.line = line;
        if (!name_of(c[0], e)) return false;
        e.path = p.keep(c[1]);
        // Shares nothing, but keeps named in step with the entries.
        named.push_back(0);
        return true;
    }

    // A line after the format line.
    bool any_line(const std::vector<std::string_view>& c) {
        // The first column alone decides, so an entry whose name is 'gap' or 'archive' cannot use
        // the minimal form and needs a full 'entry' line.
        if (c[0] == keys::kFormat) return fail("a second format line");
        if (c[0] == keys::kArchive) return archive_line(c);
        if (c[0] == keys::kGap) return gap_line(c);
        if (c[0] == keys::kEntry) return entry_line(c);
        return minimal_line(c);
    }
};

} // namespace

namespace {

bool read_lines(Lines& lines, plan::Plan& p, const plan::Rules*& rules, Error& err) {
    p = plan::Plan{};
    // total() must be asked before the first next(): for a text in memory it gives what is still
    // unread, which shrinks with each line.
    Reader r{p, nullptr, err, 0, lines.total(), {}, {}, nullptr};
    std::vector<std::string_view> c;
    for (std::string_view line;;) {
        const Lines::Got got = lines.next(line);
        if (got == Lines::Got::End) break;
        // Counted before anything is skipped or refused, so comments and blank lines count too and
        // the number is the one an editor shows.
        ++r.line;
        if (got == Lines::Got::Failed) return r.fail(std::strerror(errno));
        if (got == Lines::Got::TooLong)
            return r.fail("the line is longer than ", std::to_string(kLongestLine),
                          " bytes, which no manifest line is");
        // Takes off the carriage return of a CRLF line end, which would otherwise stick to the
        // last column; a line of nothing else then counts as blank.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line.find('\0') != std::string_view::npos) {
            if (r.rules != nullptr) return r.fail("holds a zero byte");
            // Bytes before any format line: another file given by mistake (an entry, an archive).
            r.line = 0;
            return r.fail("not a manifest: it holds a zero byte before any format line (a manifest is text "
                          "that begins with 'format', a tab and the format's word, as X writes it)");
        }
        // The columns are views into the line, and a file's lines lie in a buffer that the next
        // read overwrites. Text that must last goes through p.keep or is decoded before the loop
        // comes round.
        split(line, c);
        if (r.rules == nullptr && c[0] != keys::kFormat)
            return r.fail("the first line must name the format: 'format', a tab, a word");
        if (!(r.rules == nullptr ? r.format_line(c) : r.any_line(c))) return false;
    }
    // Reached by an empty manifest or one of comments alone.
    if (r.rules == nullptr) {
        r.line = 0;
        return r.fail("no format line: the manifest must begin with 'format', a tab and the format's word");
    }
    // Waits for the last line because a share may point forward. With entries numbered 1, 2 and 2,
    // twice is index 2, so the refusal names the third entry's line.
    if (std::size_t twice = 0; !resolve_shares(p, r.named, twice)) {
        r.line = p.entries[twice].line;
        return r.fail("another entry bears this number already");
    }
    // Set only on success; after a refusal the caller's pointer is as it was.
    rules = r.rules;
    return true;
}

} // namespace

bool read(std::string_view text, plan::Plan& p, const plan::Rules*& rules, Error& err) {
    Lines lines(text);
    return read_lines(lines, p, rules, err);
}

// Reads on from the descriptor's current position and leaves it open: closing it stays with the
// caller.
bool read(int fd, plan::Plan& p, const plan::Rules*& rules, Error& err) {
    Lines lines(fd);
    return read_lines(lines, p, rules, err);
}

} // namespace manifest
