// The manifest's writer: X's record of an archive, in the form the reader takes.
#include <string>

#include "writer/manifest.h"
#include "writer/manifest_text.h"

namespace manifest {

std::string write(const plan::Plan& p, const plan::Rules& rules, const char* format_word) {
    std::string out;
    out.reserve(256 + p.entries.size() * 64);
    out += "# tovrak manifest: tab-separated, one field or entry a line (man tovrak, MANIFEST)\n";
    out += "format\t";
    out += format_word;
    out += "\narchive\tsize\t";
    put_number(p.size, out);
    out += '\n';
    if (p.has_directory) {
        out += "archive\tdirectory\t";
        put_number(p.directory, out);
        out += '\t';
        put_number(p.directory_bytes, out);
        out += '\n';
    }
    for (std::size_t k = 0; k < plan::kFields; ++k) {
        if (rules.archive[k].key == nullptr || !p.field[k].set) continue;
        out += "archive\t";
        out += rules.archive[k].key;
        out += '\t';
        put_value(rules.archive[k], p.field[k], out);
        out += '\n';
    }
    for (const plan::Gap& g : p.gaps) {
        out += "gap\t";
        put_number(g.at, out);
        out += '\t';
        put_number(g.size, out);
        if (g.path.empty()) {
            out += "\thex\t";
            put_hex(g.bytes, out);
        } else {
            out += "\tfile\t";
            out += g.path;
        }
        out += '\n';
    }
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        out += "entry\t";
        put_number(i + 1, out);
        out += '\t';
        escape_name(e.name, out);
        out += '\t';
        out += e.path;
        out += '\t';
        put_number(e.size, out);
        out += '\t';
        put_number(e.offset, out);
        if (e.share >= 0) {
            out += "\tshare=";
            put_number(static_cast<std::uint64_t>(e.share) + 1, out);
        }
        if (e.cut) {
            out += "\theld=";
            put_number(e.held, out);
        }
        for (std::size_t k = 0; k < plan::kFields; ++k) {
            if (rules.fields[k].key == nullptr || !e.field[k].set) continue;
            out += '\t';
            out += rules.fields[k].key;
            out += '=';
            put_value(rules.fields[k], e.field[k], out);
        }
        out += '\n';
    }
    return out;
}

} // namespace manifest
