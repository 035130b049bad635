// The interactive browser: the archive's directory 22 entries to a page, a highlight moved with the cursor
// keys, Enter extracting the highlighted entry, '/' and 'n' finding a name, Esc or 'q' leaving.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/keys.h"
#include "main/find.h"
#include "main/main.h"

namespace {

constexpr std::uint32_t kPageRows = 22; // entries to a page

// The screen, columns and rows counted from 1. There is no left border: column 1 stays blank.
constexpr int kTopRow = 1;        // the top border: the format's name and the column heads
constexpr int kFirstEntryRow = 2; // one entry per row, rows 2 to 23
constexpr int kLastEntryRow = kFirstEntryRow + static_cast<int>(kPageRows) - 1;
constexpr int kStatusRow = 24;  // the bottom border: the page and entry numbers
constexpr int kMessageRow = 25; // the archive object's message line
constexpr int kLineColumn = 2;  // an entry line: name, offset and size in columns 2 to 78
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
constexpr int kMessageWidth = 79; // a message is padded with blanks up to column 79
static_assert(kLineColumn + kLineWidth - 1 == kStepColumn - 1);
static_assert(kMarkColumn == kLineColumn + kNameWidth);

// The longest text the search prompt takes: "Not found: " and the text still fit the message line.
constexpr std::size_t kFindMax = 68;

// Code page 437 box drawing.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kVertical = '\xB3';

// The keys that act. Left and Right are taken and do nothing; a plain capital letter is taken for the
// extended key of that scan code, as the key loop reads both alike. q, / and n are the keys added to the
// DOS table: they quit and find a name.
constexpr char kQuitKey = 'q';
constexpr char kFindKey = '/';
constexpr char kFindNextKey = 'n';
// clang-format off
constexpr std::array<char, 13> keys = {
    static_cast<char>(con::kEsc), static_cast<char>(con::kEnter),
    con::kScanLeft, con::kScanRight, con::kScanDown, con::kScanUp,
    con::kScanPgUp, con::kScanPgDn, con::kScanHome, con::kScanEnd,
    kQuitKey, kFindKey, kFindNextKey,
};
// clang-format on

struct s_PageData {
    // The whole stored name, so that Enter extracts what the archive holds even when the line can show
    // only the name's last 55 characters.
    std::array<char, CVeskFiles::kNameSize> name;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint16_t typed_len;       // the leading bytes of the name that are the user's own text
    CVeskFiles::s_Packing packing; // how its bytes are stored, for Enter to unpack them
};

std::array<s_PageData, kPageRows> PageData{}; // the entries of the page on the screen, slot k on row k + 2
std::uint32_t page = 0;                       // the page on the screen, from 0
std::uint32_t pages = 0;                      // the last page's number: the page count less one
std::uint32_t selected = 0;                   // the highlighted entry, from 1 (0: none, an empty directory)
std::int16_t move_point = 0;                  // the key just handled moved the highlight
std::int16_t move_page = 0;                   // the key just handled changed the page
std::int16_t quit = 0;                        // Esc or q was pressed

// The last text looked for, as typed; empty before the first search.
std::array<char, kFindMax + 1> find_text{};
std::size_t find_len = 0;

std::uint32_t files_count() { return veskf.VeskfInfo.files_count; }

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
    }
}

// One entry line, columns 2 to 78. Bytes that the console would act on rather than show are shown as '?',
// so that no stored name can move the rest of the page; a name longer than its field keeps its last
// characters, where the file's own name is. The base name that begins a default name is the user's own
// text and shows its own characters.
void write_entry(const s_PageData& entry) {
    const std::string_view name(entry.name.data(), std::strlen(entry.name.data()));
    std::string_view typed = name.substr(0, std::min<std::size_t>(entry.typed_len, name.size()));
    std::string_view stored = name.substr(typed.size());
    std::size_t cells = con::text_cells(typed) + stored.size();
    // Too long for the field: characters go from the front, the typed ones first.
    while (cells > static_cast<std::size_t>(kNameWidth) && !typed.empty()) {
        typed.remove_prefix(con::next_text_char(typed));
        --cells;
    }
    if (cells > static_cast<std::size_t>(kNameWidth)) {
        stored.remove_prefix(cells - kNameWidth);
        cells = kNameWidth;
    }
    std::array<char, kNameWidth + 1> shown{};
    std::size_t n = 0;
    for (const char c : stored) shown[n++] = con::is_control_byte(static_cast<unsigned char>(c)) ? '?' : c;
    for (std::size_t k = cells; k < static_cast<std::size_t>(kNameWidth); ++k) con::putch(' ');
    con::write_text(typed);
    con::write(shown.data(), n);
    std::array<char, 2 * 11 + 1> numbers{};
    const int w =
        std::snprintf(numbers.data(), numbers.size(), "%11lu%11lu", static_cast<unsigned long>(entry.offset),
                      static_cast<unsigned long>(entry.size));
    if (w < 0) return;
    con::write(numbers.data(), std::strlen(numbers.data()));
}

void new_point() {
    for (int y = kFirstEntryRow; y <= kLastEntryRow; ++y) {
        con::gotoxy(kMarkColumn, y);
        con::putch(' ');
    }
    const int row = entry_row((selected - 1) % kPageRows);
    con::gotoxy(kMarkColumn, row);
    con::putch('<');
    // A terminal shows the whole entry line in reverse video as well.
    con::highlight(row, kLineColumn, kLineColumn + kLineWidth - 1);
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

void extract_selected() {
    if (files_count() == 0) return;
    const std::uint32_t slot = (selected - 1) % kPageRows;
    veskf.FileRec.offset = PageData[slot].offset;
    veskf.FileRec.size = PageData[slot].size;
    veskf.FileRec.name = PageData[slot].name;
    veskf.FileRec.typed_len = PageData[slot].typed_len;
    veskf.FileRec.packing = PageData[slot].packing;
    veskf.FileRec.set = 1;
    veskf.Extract();
    // A message longer than the message line wraps and scrolls the screen; put the page back where it was.
    // Nothing is read, an undisturbed screen does not change, and the cursor stays behind the last message.
    const int x = con::wherex();
    const int y = con::wherey();
    write_frame();
    write_page();
    con::gotoxy(x, y);
}

// Text on the message line, written by the archive object's own message output; the cursor is then put
// behind the text, where the prompt types. The texts are at most 79 characters, the message line's width.
void show_message(const char* text) {
    veskf.Msg(text);
    con::gotoxy(static_cast<int>(std::strlen(text)) + 1, kMessageRow);
}

std::string_view last_find() { return {find_text.data(), find_len}; }

void show_find_outcome(bool found) {
    std::array<char, kMessageWidth + 1> text{};
    std::snprintf(text.data(), text.size(), "%s%.*s",
                  found ? "Find: " : "Not found: ", static_cast<int>(find_len), find_text.data());
    show_message(text.data());
}

// Looks for the last text from the entry after the highlight round to the highlight itself, and moves the
// highlight (and the page) to the entry found.
void find_next() {
    if (find_len == 0) return;
    const std::uint32_t count = files_count();
    // `selected` counts from 1, so as a number from 0 it is the entry after the highlight.
    const FindResult r = find_entry(last_find(), count == 0 ? 0 : selected % count);
    if (r.outcome == FindResult::Unreadable) return; // the reading error stays on the message line
    if (r.outcome == FindResult::NotFound) {
        show_find_outcome(false);
        return;
    }
    const std::uint32_t found_page = r.entry / kPageRows;
    selected = r.entry + 1;
    if (found_page != page) {
        page = found_page;
        move_page = 1;
    } else {
        move_point = 1;
    }
    show_find_outcome(true);
}

// The prompt on the message line: printable characters make the text, Backspace takes one back, Enter looks
// for the text (an empty one for the last text again), Esc puts the line back as it was.
void find_prompt() {
    const con::SavedRow before = con::save_row(kMessageRow);
    auto put_back = [&] { con::restore_row(before); };
    std::array<char, kFindMax + 1> text{};
    std::size_t len = 0;
    for (;;) {
        std::array<char, kMessageWidth + 1> shown{};
        std::snprintf(shown.data(), shown.size(), "Find: %.*s", static_cast<int>(len), text.data());
        show_message(shown.data());
        const int key = con::getch();
        if (key == 0) {
            con::getch(); // an extended key means nothing here
        } else if (key == con::kEsc) {
            put_back();
            return;
        } else if (key == con::kEnter) {
            break;
        } else if (key == con::kBackspace || key == con::kDelete) {
            if (len > 0) --len;
        } else if (key >= ' ' && key <= '~' && len < kFindMax) {
            text[len++] = static_cast<char>(key);
        }
    }
    if (len > 0) {
        find_text = text;
        find_len = len;
    } else if (find_len == 0) {
        put_back();
        return;
    }
    find_next();
}

void act(char key) {
    switch (key) {
    case con::kEsc:
    case kQuitKey: quit = 1; break;
    case kFindKey: find_prompt(); break;
    case kFindNextKey: find_next(); break;
    case con::kEnter: extract_selected(); break;
    case con::kScanUp:
        if (selected > 1) {
            if (selected % kPageRows == 1) {
                --page;
                move_page = 1;
            }
            --selected;
            move_point = 1;
        }
        break;
    case con::kScanDown:
        if (selected < files_count()) {
            if (selected % kPageRows == 0) {
                ++page;
                move_page = 1;
            }
            ++selected;
            move_point = 1;
        }
        break;
    case con::kScanPgUp:
        if (page > 0) {
            --page;
            selected -= kPageRows;
            move_page = 1;
        }
        break;
    case con::kScanPgDn:
        if (page < pages) {
            ++page;
            selected += kPageRows;
            if (selected > files_count()) selected = files_count();
            move_page = 1;
        }
        break;
    case con::kScanHome:
        if (page > 0) {
            page = 0;
            selected = 1;
            move_page = 1;
        }
        break;
    case con::kScanEnd:
        if (page < pages) {
            page = pages;
            selected = pages * kPageRows + 1;
            move_page = 1;
        }
        break;
    default: // Left and Right
        break;
    }
}

// The next key in the table; extended keys come as 0 and their scan code.
char read_key() {
    for (;;) {
        char ch = static_cast<char>(con::getch());
        if (ch == 0) ch = static_cast<char>(con::getch());
        if (ch != 0 && std::find(keys.begin(), keys.end(), ch) != keys.end()) return ch;
    }
}

} // namespace

void browse() {
    pages = files_count() == 0 ? 0 : (files_count() - 1) / kPageRows;
    con::clrscr();
    write_frame();
    page = 0;
    selected = files_count() == 0 ? 0 : 1;
    quit = 0;

    con::keyboard_begin();
    do {
        get_one_page();
        write_page();
        do {
            const char ch = read_key();
            move_point = 0;
            move_page = 0;
            act(ch);
            if (move_point != 0 && move_page == 0) new_point();
        } while (quit == 0 && move_page == 0);
    } while (quit == 0);
    con::highlight_off();
    con::keyboard_end();
    con::leave_full_screen();
}
