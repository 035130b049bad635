// The browser's page on the screen: the frame, the entry lines and the highlight.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/browser.h"

namespace browser {

std::array<s_PageData, kPageRows> PageData{};
std::uint32_t page = 0;
std::uint32_t pages = 0;
std::uint32_t selected = 0;
std::int16_t move_point = 0;
std::int16_t move_page = 0;
std::int16_t quit = 0;

namespace {

// The screen, columns and rows counted from 1. There is no left border: column 1 stays blank.
constexpr int kTopRow = 1;        // the top border: the format's name and the column heads
constexpr int kFirstEntryRow = 2; // one entry per row, rows 2 to 23
constexpr int kLastEntryRow = kFirstEntryRow + static_cast<int>(kPageRows) - 1;
constexpr int kStatusRow = 24; // the bottom border: the page and entry numbers
constexpr int kLineColumn = 2; // an entry line: name, offset and size in columns 2 to 78
constexpr int kLineWidth = 77;
constexpr int kNameWidth = 55;   // the name right-aligned in columns 2 to 56
constexpr int kMarkColumn = 57;  // the highlight's '<': the offset field's first column, blank in every line
constexpr int kRightColumn = 80; // the right border, rows 2 to 22
constexpr int kStepColumn = 79;  // where the right border steps left on row 23 to meet the bottom border
constexpr int kOffsetHeadColumn = 58;
constexpr int kSizeHeadColumn = 69;
constexpr int kPageCaptionColumn = 2; // "Page: ", the page number right-aligned in columns 8 to 17
constexpr int kPageNumberColumn = 8;
constexpr int kFileCaptionColumn = 30; // "File: ", the entry's number right-aligned in columns 36 to 45
constexpr int kFileNumberColumn = 36;
static_assert(kLineColumn + kLineWidth - 1 == kStepColumn - 1);
static_assert(kMarkColumn == kLineColumn + kNameWidth);

// Code page 437 box drawing.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kVertical = '\xB3';

int entry_row(std::uint32_t slot) { return kFirstEntryRow + static_cast<int>(slot); }

// Entries on the page on the screen: 22 on every page but the last.
std::uint32_t entries_on_page() {
    if (files_count() == 0) return 0;
    if (page == pages) return (files_count() - 1) % kPageRows + 1;
    return kPageRows;
}

void put_run(char c, int count) {
    for (int k = 0; k < count; ++k) con::putch(c);
}

// One entry line, columns 2 to 78: the name right-aligned in its field, then offset and size.
void write_entry(const s_PageData& entry) {
    const ShownName shown = shown_name(entry, kNameWidth);
    for (std::size_t k = shown.cells; k < static_cast<std::size_t>(kNameWidth); ++k) con::putch(' ');
    write_name(shown);
    std::array<char, 2 * 11 + 1> numbers{};
    const int w =
        std::snprintf(numbers.data(), numbers.size(), "%11lu%11lu", static_cast<unsigned long>(entry.offset),
                      static_cast<unsigned long>(entry.size));
    if (w < 0) return;
    con::write(numbers.data(), std::strlen(numbers.data()));
}

} // namespace

ShownName shown_name(const s_PageData& entry, std::size_t width) {
    const std::string_view name(entry.name.data(), std::strlen(entry.name.data()));
    ShownName s{name.substr(0, std::min<std::size_t>(entry.typed_len, name.size())), {}, 0};
    s.stored = name.substr(s.typed.size());
    s.cells = con::text_cells(s.typed) + s.stored.size();
    // Too long for the field: characters go from the front, the typed ones first.
    while (s.cells > width && !s.typed.empty()) {
        s.typed.remove_prefix(con::next_text_char(s.typed));
        --s.cells;
    }
    if (s.cells > width) {
        s.stored.remove_prefix(s.cells - width);
        s.cells = width;
    }
    return s;
}

void write_name(const ShownName& shown) {
    con::write_text(shown.typed);
    con::write_glyphs(shown.stored);
}

void get_one_page() {
    const std::uint32_t n = entries_on_page();
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t record = page * kPageRows + k; // below files_count, so it cannot wrap
        veskf.ReadRec(static_cast<long>(record));
        PageData[k].name = veskf.FileRec.name;
        PageData[k].name.back() = '\0';
        PageData[k].offset = veskf.FileRec.offset;
        PageData[k].size = veskf.FileRec.size;
        PageData[k].typed_len = veskf.FileRec.typed_len;
        PageData[k].packing = veskf.FileRec.packing;
        PageData[k].long_len = veskf.FileRec.long_len;
        PageData[k].long_at = veskf.FileRec.long_at;
    }
}

void new_point() {
    for (int y = kFirstEntryRow; y <= kLastEntryRow; ++y) {
        con::gotoxy(kMarkColumn, y);
        con::putch(' ');
    }
    const std::uint32_t slot = (selected - 1) % kPageRows;
    const int row = entry_row(slot);
    con::gotoxy(kMarkColumn, row);
    con::putch('<');
    // A terminal shows the whole entry line in reverse video as well, and a small one keeps the name and
    // its mark in view.
    con::highlight(row, kLineColumn, kLineColumn + kLineWidth - 1);
    const int name_cells = static_cast<int>(shown_name(PageData[slot], kNameWidth).cells);
    con::focus(row, kMarkColumn - name_cells, kMarkColumn);
    con::gotoxy(kFileNumberColumn, kStatusRow);
    con::printf("%10lu", static_cast<unsigned long>(selected));
}

void write_page() {
    const std::uint32_t n = entries_on_page();
    for (std::uint32_t k = 0; k < n; ++k) {
        con::gotoxy(kLineColumn, entry_row(k));
        write_entry(PageData[k]);
    }
    for (std::uint32_t k = n; k < kPageRows; ++k) {
        con::gotoxy(kLineColumn, entry_row(k));
        con::printf("%*s", kLineWidth, "");
    }
    con::gotoxy(kPageNumberColumn, kStatusRow);
    con::printf("%10lu", static_cast<unsigned long>(page) + 1);
    // An empty directory has nothing to highlight.
    if (files_count() != 0) new_point();
}

// Rows 1 to 24 without the entries: the borders, the format's name, the column heads and the status line.
// Every cell that no entry line covers is written, so that drawing it again restores a screen that a long
// message has scrolled.
void write_frame() {
    con::gotoxy(1, kTopRow);
    con::putch(kTopLeft);
    put_run(kHorizontal, kRightColumn - 2);
    con::putch(kTopRight);

    con::gotoxy(1, kStatusRow);
    con::putch(kBottomLeft);
    put_run(kHorizontal, kStepColumn - 2);
    con::putch(kBottomRight);
    con::putch(' ');

    for (int y = kFirstEntryRow; y <= kLastEntryRow; ++y) {
        con::gotoxy(1, y);
        con::putch(' ');
    }
    con::gotoxy(kStepColumn, kLastEntryRow);
    con::putch(kTopLeft);
    con::putch(kBottomRight);
    for (int y = kFirstEntryRow; y < kLastEntryRow; ++y) {
        con::gotoxy(kStepColumn, y);
        con::putch(' ');
        con::putch(kVertical);
    }

    con::gotoxy(2, kTopRow);
    con::printf("%s", veskf.FileTypeName[static_cast<std::size_t>(veskf.VeskfInfo.type)].data());
    con::gotoxy(kPageCaptionColumn, kStatusRow);
    con::printf("Page: %10s/%lu", "", static_cast<unsigned long>(pages) + 1);
    con::gotoxy(kFileCaptionColumn, kStatusRow);
    con::printf("File: %10lu/%lu", static_cast<unsigned long>(selected),
                static_cast<unsigned long>(files_count()));
    con::gotoxy(kOffsetHeadColumn, kTopRow);
    con::printf("%s", "\xBF offset \xDA");
    con::gotoxy(kSizeHeadColumn, kTopRow);
    con::printf("%s", "\xBF  size  \xDA");
}

} // namespace browser
