// The text rows: lines as they read, in code page 437 or UTF-8, wrapped at the screen's width, every
// control byte but the line ends shown as its glyph. A line end is LF or CR LF.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "main/view_parts.h"

namespace view {
namespace {

// The most bytes one row can take: a full row of four-byte characters and a CR LF.
constexpr std::size_t kRowMax = kTextWidth * 4 + 2;
// How far back a line's start is looked for; a longer line is taken up from there.
constexpr std::size_t kBack = 4096;
// The bytes that decide whether an entry reads as text.
constexpr std::size_t kSample = 4096;

struct Row {
    std::size_t shown = 0; // the bytes the row shows
    std::size_t used = 0;  // and with its line end
};

std::size_t char_len(std::string_view s, bool utf8) { return utf8 ? con::next_text_char(s) : 1; }

// One row of the text in s (s holds kRowMax bytes, or all that is left).
Row text_row(std::string_view s, bool utf8) {
    std::size_t i = 0;
    for (std::size_t cells = 0; i < s.size(); ++cells) {
        if (s[i] == '\n') return {i, i + 1};
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') return {i, i + 2};
        if (cells == kTextWidth) return {i, i};
        i += char_len(s.substr(i), utf8);
    }
    return {i, i};
}

struct RowAt {
    Row row;
    std::array<char, kRowMax> bytes{};
};

RowAt read_row(State& st, std::uint64_t at) {
    RowAt r;
    const std::size_t got = st.bytes.read(at, reinterpret_cast<std::uint8_t*>(r.bytes.data()), kRowMax);
    r.row = text_row(std::string_view(r.bytes.data(), got), st.utf8);
    return r;
}

// Where the row before the one at `top` begins.
std::uint64_t row_before(State& st, std::uint64_t top) {
    if (top == 0) return 0;
    std::array<char, kBack> back{};
    const std::uint64_t from = top > kBack ? top - kBack : 0;
    const std::size_t got = st.bytes.read(from, reinterpret_cast<std::uint8_t*>(back.data()), top - from);
    // The line that holds the byte before `top` begins behind the line end before that byte.
    const std::string_view before(back.data(), got == 0 ? 0 : got - 1);
    const std::size_t lf = before.rfind('\n');
    std::uint64_t pos = lf == std::string_view::npos ? from : from + lf + 1;
    std::uint64_t last = pos;
    while (pos < top) {
        last = pos;
        const std::size_t used = read_row(st, pos).row.used;
        if (used == 0) break;
        pos += used;
    }
    return last;
}

// The start of the row `n` rows below the one at `top`, or `top` when the text ends first.
std::uint64_t rows_on(State& st, std::uint64_t top, int n) {
    std::uint64_t pos = top;
    for (int k = 0; k < n; ++k) {
        const std::size_t used = read_row(st, pos).row.used;
        if (used == 0 || pos + used >= st.bytes.size()) break;
        pos += used;
    }
    return pos;
}

bool odd_byte(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A;
}

} // namespace

bool reads_as_text(EntryBytes& bytes, bool& utf8) {
    std::array<char, kSample> sample{};
    const std::size_t got = bytes.read(0, reinterpret_cast<std::uint8_t*>(sample.data()), sample.size());
    if (got == 0) return false;
    const std::string_view s(sample.data(), got);
    if (s.find('\0') != std::string_view::npos) return false;
    const auto odd =
        std::count_if(s.begin(), s.end(), [](char c) { return odd_byte(static_cast<unsigned char>(c)); });
    if (static_cast<std::size_t>(odd) * 100 > got) return false;
    // UTF-8 when every byte above 0x7F is part of a sound sequence (one cut by the sample's end aside).
    bool multi = false;
    bool sound = true;
    for (std::size_t i = 0; i < got && sound;) {
        const std::size_t n = con::next_text_char(s.substr(i));
        sound = n > 1 || static_cast<unsigned char>(s[i]) < 0x80 || got - i <= 3;
        multi = multi || n > 1;
        i += n;
    }
    utf8 = sound && multi;
    return true;
}

void draw_text(State& st) {
    std::uint64_t pos = st.text_top;
    for (int r = 0; r < st.rows && pos < st.bytes.size(); ++r) {
        const RowAt row = read_row(st, pos);
        con::gotoxy(kTextColumn, kFirstRow + r);
        const std::string_view shown(row.bytes.data(), row.row.shown);
        if (st.utf8)
            con::write_text(shown);
        else
            con::write_glyphs(shown);
        if (row.row.used == 0) break;
        pos += row.row.used;
    }
    std::array<char, 64> info{};
    std::snprintf(info.data(), info.size(), "Bytes %lu to %lu of %lu",
                  static_cast<unsigned long>(st.text_top), static_cast<unsigned long>(pos),
                  static_cast<unsigned long>(st.bytes.size()));
    write_info(st, info.data());
}

void text_key(State& st, char scan) {
    std::uint64_t& top = st.text_top;
    switch (scan) {
    case con::kScanUp: top = row_before(st, top); break;
    case con::kScanDown: top = rows_on(st, top, 1); break;
    case con::kScanPgUp:
        for (int k = 0; k < st.rows && top > 0; ++k) top = row_before(st, top);
        break;
    case con::kScanPgDn: top = rows_on(st, top, st.rows); break;
    case con::kScanHome: top = 0; break;
    case con::kScanEnd:
        top = st.bytes.size();
        for (int k = 0; k < st.rows && top > 0; ++k) top = row_before(st, top);
        break;
    default: break;
    }
}

std::uint64_t text_row_holding(State& st, std::uint64_t at) {
    // The row that holds the byte before at + 1.
    return row_before(st, at + 1);
}

} // namespace view
