// L --json and C --json: the listing as one JSON object per line, for scripts that would rather parse than
// split on tabs. Each entry is an object with the key "entry"; the archive's own object comes last, with the
// key "format", since a directory that is walked to be counted is counted on the way through it.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "output/entry_copy.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;
using namespace detail;

// Whether the bytes are UTF-8 that a strict decoder takes: no overlong form, no surrogate, nothing past
// U+10FFFF.
bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1Fu;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0Fu;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07u;
        else
            return false;
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Appends `s` as a JSON string, quotes included: valid UTF-8 as it is, with '"', '\' and control bytes
// escaped.
void append_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void append_hex(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    out += '"';
}

void append_decimal(std::string& out, std::uint64_t n) {
    std::array<char, 24> digits{};
    out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

void append_number(std::string& out, const char* key, std::uint64_t n) {
    out += ",\"";
    out += key;
    out += "\":";
    append_decimal(out, n);
}

// The current entry's whole stored name, also one longer than FileRec.name holds.
void take_name(const CVeskFiles& v, std::string& name) {
    name.clear();
    if (v.FileRec.long_len == 0) {
        name.append(v.FileRec.name.data(), ::strnlen(v.FileRec.name.data(), v.FileRec.name.size()));
        return;
    }
    each_long_piece(v, [&name](const char* piece, std::size_t n) { name.append(piece, n); });
}

// One entry's object: its number from 1, offset and size as L shows them, its name, and what is amiss.
void put_entry(const CVeskFiles& v, std::uint32_t n, std::int64_t data_size, std::string& name,
               std::string& line, unsigned long& damaged) {
    line.assign("{\"entry\":");
    append_decimal(line, std::uint64_t{n} + 1);
    append_number(line, "offset", v.FileRec.offset);
    append_number(line, "size", v.FileRec.size);
    if (v.FileRec.packing.method != CVeskFiles::s_Packing::None)
        append_number(line, "packed", v.FileRec.packing.stored);
    take_name(v, name);
    const bool text = is_utf8(name);
    line += text ? ",\"name\":" : ",\"name_hex\":";
    if (text)
        append_string(line, name);
    else
        append_hex(line, name);
    const std::uint64_t missing =
        data_size < 0 ? 0 : entry_copy::bytes_past_end(v, static_cast<std::uint64_t>(data_size));
    if (missing != 0) {
        ++damaged;
        line += ",\"fault\":\"past end\"";
        append_number(line, "missing", missing);
    }
    line += "}\n";
    plain::write(line);
}

// The archive's object: its format's manifest word (null where B has none), number and name, and counts.
void put_archive(const CVeskFiles& v, std::string& line, const std::string& fault) {
    const formats::Format& f = *formats::kFormats[static_cast<std::size_t>(v.VeskfInfo.type)];
    line.assign("{\"format\":");
    if (f.word != nullptr)
        append_string(line, f.word);
    else
        line += "null";
    append_number(line, "number", static_cast<std::uint64_t>(v.VeskfInfo.type));
    line += ",\"name\":";
    append_string(line, f.name);
    append_number(line, "entries", v.VeskfInfo.files_count);
    if (!fault.empty()) {
        line += ",\"fault\":";
        append_string(line, fault);
    }
}

bool flushed(const char* archive) {
    if (plain::flush()) return true;
    plain::error_line("%s: cannot write the listing: %s", archive, std::strerror(plain::error()));
    return false;
}

} // namespace

int list_json(CVeskFiles& v, const char* archive, std::span<char* const> names) {
    Picks picks(names);
    const std::string opened_with = open_warning(v);
    const std::int64_t data_size = entry_copy::data_size(v);
    std::string name;
    std::string line;
    unsigned long listed = 0;
    unsigned long damaged = 0;
    Unreadable bad;
    const unsigned long missing = read_in_order(v, bad, [&](std::uint32_t n) {
        if (picks.empty() || picks.take(v, n)) {
            put_entry(v, n, data_size, name, line, damaged);
            ++listed;
        }
        return plain::error() == 0;
    });
    put_archive(v, line, opened_with);
    append_number(line, "listed", listed);
    append_number(line, "damaged", damaged);
    append_number(line, "unreadable", bad.count);
    line += "}\n";
    plain::write(line);
    if (!flushed(archive)) return kFailed;

    bool ok = true;
    if (!opened_with.empty()) {
        plain::error_line("%s: %s", archive, opened_with.c_str());
        ok = false;
    }
    ok = report_unreadable(archive, bad, missing) && ok;
    if (damaged != 0) {
        plain::error_line("%s: %lu listed %s past the end of the archive", archive, damaged,
                          damaged == 1 ? "entry runs" : "entries run");
        ok = false;
    }
    ok = picks.report_unpicked(v, archive) && ok;
    return ok ? kOk : kFailed;
}

int run_check_json(int /*argc*/, char** argv) {
    plain::begin();
    const char* archive = argv[1];
    veskf.MsgSink = CVeskFiles::DropMessage;
    if (veskf.Open(archive) == 0) {
        report_open(veskf, archive);
        return kFailed;
    }
    std::string line;
    put_archive(veskf, line, open_warning(veskf));
    line += "}\n";
    plain::write(line);
    return flushed(archive) ? kOk : kFailed;
}

} // namespace plain_commands
