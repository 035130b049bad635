// The manifest's writer: X's record of an archive, in the form the reader takes.
#include <algorithm>
#include <string>

#include "writer/conversion.h"
#include "writer/manifest.h"
#include "writer/manifest_keys.h"
#include "writer/manifest_text.h"

namespace manifest {
namespace {

// The numbers the entries bear: L's where every entry has one (X's plans), else their places from 1, so that
// no two bear one number (a plan read from a manifest with minimal lines has numbers for some alone).
std::uint64_t number_of(const plan::Plan& p, std::size_t i, bool own) {
    // An entry's number and the share= that points at it must both come from here with the same
    // `own`, or the reference would name another entry. With numbers 5, 0 and 9, `own` is false
    // and the entries are written as 1, 2 and 3.
    return own ? p.entries[i].number : i + 1;
}

// Words and the tab after each.
void words(std::string& out, std::string_view a, std::string_view b = {}) {
    out += a;
    out += '\t';
    if (b.empty()) return;
    out += b;
    out += '\t';
}

// An entry's KEY=, after a tab.
void key(std::string& out, std::string_view k) {
    out += '\t';
    out += k;
    out += '=';
}

// The lines of the archive's own fields and its gaps.
void archive_lines(const plan::Plan& p, const plan::Rules& rules, std::string& out) {
    if (p.has_size) {
        words(out, keys::kArchive, keys::kSize);
        put_number(p.size, out);
        out += '\n';
    }
    if (p.has_count) {
        words(out, keys::kArchive, keys::kCount);
        put_number(p.count, out);
        out += '\n';
    }
    if (p.has_directory) {
        words(out, keys::kArchive, keys::kDirectory);
        put_number(p.directory, out);
        out += '\t';
        put_number(p.directory_bytes, out);
        out += '\n';
    }
    for (std::size_t k = 0; k < plan::kFields; ++k) {
        // A slot the format gives no key, or one the plan never set, gets no line.
        if (rules.archive[k].key == nullptr || !p.field[k].set) continue;
        words(out, keys::kArchive, rules.archive[k].key);
        put_value(rules.archive[k], p.field[k], out);
        out += '\n';
    }
    if (!p.palette.empty()) {
        words(out, keys::kArchive, keys::kPalette);
        put_hex(p.palette, out);
        out += '\n';
    }
    for (const plan::Gap& g : p.gaps) {
        words(out, keys::kGap);
        put_number(g.at, out);
        out += '\t';
        put_number(g.size, out);
        out += '\t';
        // This word tells which form the last column takes: the gap's bytes in hex, or the path of
        // a file that holds them.
        words(out, g.path.empty() ? keys::kHex : keys::kFile);
        if (g.path.empty())
            put_hex(g.bytes, out);
        else
            out += g.path;
        out += '\n';
    }
}

// Number, name, path, size and offset are told apart by position alone, so each is written for
// every entry. What follows is optional and named by its key; key() puts its tab in front, so a
// line never ends in one.
void entry_line(const plan::Plan& p, const plan::Rules& rules, std::size_t i, bool own, std::string& out) {
    const plan::Entry& e = p.entries[i];
    words(out, keys::kEntry);
    put_number(number_of(p, i, own), out);
    out += '\t';
    escape_name(e.name, out);
    out += '\t';
    out += e.path;
    out += '\t';
    put_number(e.size, out);
    out += '\t';
    if (e.has_offset)
        put_number(e.offset, out);
    else
        out += '-';
    // `share` is an index and 0 is a valid one, so a negative value means none.
    if (e.share >= 0) {
        key(out, keys::kShare);
        put_number(number_of(p, static_cast<std::size_t>(e.share), own), out);
    }
    if (e.has_sum) {
        key(out, keys::kSum);
        put_sum(e.sum, out);
    }
    if (e.conversion != 0) {
        key(out, keys::kConvert);
        // `conversion` counts from 1, leaving 0 for none: 1 is conversions[0].
        put_conversion(p.conversions[e.conversion - 1], out);
    }
    if (e.cut) {
        key(out, keys::kHeld);
        put_number(e.held, out);
    }
    for (std::size_t k = 0; k < plan::kFields; ++k) {
        if (rules.fields[k].key == nullptr || !p.fields_of(e)[k].set) continue;
        key(out, rules.fields[k].key);
        put_value(rules.fields[k], p.fields_of(e)[k], out);
    }
    out += '\n';
}

} // namespace

std::string write(const plan::Plan& p, const plan::Rules& rules, const char* format_word) {
    std::string whole;
    whole.reserve(256 + p.entries.size() * 64);
    // This callback never refuses a piece, so the streaming form's result needs no check.
    write(p, rules, format_word, [&](std::string_view piece) {
        whole += piece;
        return true;
    });
    return whole;
}

// Hands the text to `put` in pieces cut between entry lines, so memory does not grow with the
// number of entries. The buffer is reused, so `put` must be done with a piece when it returns;
// false from it stops the writing.
bool write(const plan::Plan& p, const plan::Rules& rules, const char* format_word,
           const std::function<bool(std::string_view)>& put) {
    constexpr std::size_t kPiece = 65536;
    std::string out;
    // A piece is handed on only once it has reached kPiece, so the line that crosses the mark
    // needs room beyond it.
    out.reserve(kPiece + 4096);
    out += "# tovrak manifest: tab-separated, one field or entry a line (man tovrak, MANIFEST)\n";
    words(out, keys::kFormat);
    out += format_word;
    out += '\n';
    archive_lines(p, rules, out);
    // Settled once for the whole plan before any entry is written: a single entry without a number
    // switches all of them to their places.
    const bool own =
        std::all_of(p.entries.begin(), p.entries.end(), [](const plan::Entry& e) { return e.number != 0; });
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        entry_line(p, rules, i, own, out);
        if (out.size() < kPiece) continue;
        if (!put(out)) return false;
        out.clear();
    }
    // Takes whatever is left, including the whole text of a small manifest; the piece is empty
    // when the last entry has just filled one.
    return put(out);
}

} // namespace manifest
