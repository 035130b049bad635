// The hex rows: the offset, 16 bytes in hex, and the same bytes as code page 437 glyphs.
#include <algorithm>
#include <array>
#include <cstdio>

#include "console/console.h"
#include "console/keys.h"
#include "main/view_parts.h"

namespace view {
namespace {

constexpr int kRowBytes = 16;
constexpr int kHexColumn = 12;   // byte k's two digits at column 12 + 3k, a blank more after the eighth
constexpr int kGlyphColumn = 62; // byte k's glyph at column 62 + k

// Byte 7 stands at column 33 and byte 8 at 37; byte 15 ends at column 59, short of the glyphs at
// 62.
int hex_column(int k) { return kHexColumn + 3 * k + (k >= 8 ? 1 : 0); }

// The last row's start that still shows a full page, or 0.
std::uint64_t last_top(const State& st) {
    // Rounds up so that a partly filled last row counts. 1000 bytes make 63 rows; with 22 on the
    // screen the last top is 41 * 16 = 656. The sum is made in 64 bits, so a size near the 32-bit
    // limit does not wrap.
    const std::uint64_t rows = (std::uint64_t{st.bytes.size()} + kRowBytes - 1) / kRowBytes;
    return rows > static_cast<std::uint64_t>(st.rows)
               ? (rows - static_cast<std::uint64_t>(st.rows)) * kRowBytes
               : 0;
}

// The caller puts the cursor at the row's start; the row itself is taken from wherey() from then
// on.
void write_row(std::uint64_t at, const std::uint8_t* bytes, int n) {
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "%08lX", static_cast<unsigned long>(at));
    con::printf("%s", digits.data());
    for (int k = 0; k < n; ++k) {
        con::gotoxy(hex_column(k), con::wherey());
        con::printf("%02X", bytes[k]);
    }
    // A fixed column, so the glyphs of a short last row still line up with those above.
    con::gotoxy(kGlyphColumn, con::wherey());
    con::write_glyphs(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)));
}

} // namespace

void draw_hex(State& st) {
    std::array<std::uint8_t, std::size_t{kRowBytes} * kPageRows> page{};
    // find() may set hex_top behind the last full page, and st.rows can differ from one draw to
    // the next. After this a found place near the end may stand below the top row.
    st.hex_top = std::min(st.hex_top, last_top(st));
    // draw() keeps st.rows at kPageRows or less, so the read fits into `page`.
    const std::size_t got =
        st.bytes.read(st.hex_top, page.data(), std::size_t{kRowBytes} * static_cast<std::size_t>(st.rows));
    for (int r = 0; r < st.rows; ++r) {
        const std::size_t from = std::size_t{kRowBytes} * static_cast<std::size_t>(r);
        if (from >= got) break;
        con::gotoxy(kTextColumn, kFirstRow + r);
        write_row(st.hex_top + from, page.data() + from,
                  static_cast<int>(std::min<std::size_t>(kRowBytes, got - from)));
    }
    // The first byte of the place found shows in reverse video.
    if (st.found && *st.found >= st.hex_top && *st.found - st.hex_top < got) {
        // With hex_top 0x100 and a find at 0x125, off is 37: the third row, byte 5, so columns 27
        // and 28 on screen row 4. The test above has ruled out a place before hex_top, where the
        // subtraction would wrap.
        const auto off = static_cast<int>(*st.found - st.hex_top);
        const int col = hex_column(off % kRowBytes);
        con::highlight(kFirstRow + off / kRowBytes, col, col + 1);
    }
    if (st.bytes.size() == 0) {
        write_info(st, "No bytes");
        return;
    }
    std::array<char, 64> info{};
    std::snprintf(info.data(), info.size(), "Bytes %08lX to %08lX of %lu",
                  static_cast<unsigned long>(st.hex_top),
                  static_cast<unsigned long>(st.hex_top + (got == 0 ? 0 : got - 1)),
                  static_cast<unsigned long>(st.bytes.size()));
    write_info(st, info.data());
}

void write_info(const State& st, const char* text) {
    // The two additions cannot meet: damage arises in packed entries, whose size() equals
    // claimed(). Damage is noticed while reading, so the draw functions read their page before
    // they call this.
    std::array<char, 96> line{};
    if (st.bytes.damaged())
        std::snprintf(line.data(), line.size(), "%s; packed data damaged from byte %lu", text,
                      static_cast<unsigned long>(st.bytes.damaged_at()));
    else if (st.bytes.size() < st.bytes.claimed())
        std::snprintf(line.data(), line.size(), "%s; %lu more past the archive's end", text,
                      static_cast<unsigned long>(st.bytes.claimed() - st.bytes.size()));
    else
        std::snprintf(line.data(), line.size(), "%s", text);
    con::gotoxy(1, kInfoRow);
    // Padded to 79 columns to wipe out a longer message from before.
    con::printf("%-79.79s", line.data());
}

void hex_key(State& st, char scan) {
    // A page is what the screen shows now, 352 bytes at 22 rows. Every step is a multiple of 16,
    // so top stays at a row's start; moves up stop at 0, where the unsigned subtraction would
    // wrap, and moves down stop at last_top().
    const std::uint64_t page = std::uint64_t{kRowBytes} * static_cast<std::uint64_t>(st.rows);
    std::uint64_t& top = st.hex_top;
    switch (scan) {
    case con::kScanUp: top = top >= kRowBytes ? top - kRowBytes : 0; break;
    case con::kScanDown: top = std::min(top + kRowBytes, last_top(st)); break;
    case con::kScanPgUp: top = top >= page ? top - page : 0; break;
    case con::kScanPgDn: top = std::min(top + page, last_top(st)); break;
    case con::kScanHome: top = 0; break;
    case con::kScanEnd: top = last_top(st); break;
    default: break;
    }
}

} // namespace view
