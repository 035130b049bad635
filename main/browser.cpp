// The interactive browser: the archive's directory 22 entries to a page, a highlight moved with the cursor
// keys, Enter extracting the highlighted entry, '/' and 'n' finding a name, Esc or 'q' leaving.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/keys.h"
#include "main/main.h"

namespace {

constexpr std::uint32_t kPageRows = 22; // entries on screen rows 2 to 23
constexpr int kNameWidth = 55;          // columns 2 to 56
constexpr int kMarkColumn = 57;         // the first column of the offset field, always blank in an entry line
constexpr int kLineWidth = 77;          // columns 2 to 78: name, offset and size
constexpr int kMessageRow = 25;         // the archive object's message line
constexpr int kMessageWidth = 79;       // a message is padded with blanks up to column 79
// The longest text the search prompt takes: "Not found: " and the text still fit the message line.
constexpr std::size_t kFindMax = 68;

// Code page 437 box drawing.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kVertical = '\xB3';

struct s_PageData {
    // The whole stored name, so that Enter extracts what the archive holds even when the line can show
    // only the name's last 55 characters.
    std::array<char, CVeskFiles::kNameSize> name;
    std::uint32_t offset;
    std::uint32_t size;
};

std::array<s_PageData, kPageRows> PageData{};
std::uint32_t page = 0;
std::uint32_t pages = 0;
std::uint32_t selected = 0;
std::int16_t move_point = 0;
std::int16_t move_page = 0;
std::int16_t quit = 0;
char ch = 0;
std::uint32_t i = 0;

// The scan codes of Left, Right, Down, Up, PgUp, PgDn, Home and End follow Esc and Enter. A plain capital
// letter is taken for the extended key of that scan code, as the key loop reads both alike. Then the keys
// the DOS table leaves without effect that are given one here: q quits, / and n find a name.
constexpr std::string_view keys = "\x1b\rKMPHIQGOq/n";

// The last text looked for, as typed; empty before the first search.
std::array<char, kFindMax + 1> find_text{};
std::size_t find_len = 0;

std::uint32_t files_count() { return veskf.VeskfInfo.files_count; }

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
        veskf.ReadRec(static_cast<long>(page * kPageRows + k));
        PageData[k].name = veskf.FileRec.name;
        PageData[k].name.back() = '\0';
        PageData[k].offset = veskf.FileRec.offset;
        PageData[k].size = veskf.FileRec.size;
    }
}

// One entry line, columns 2 to 78. Bytes that the console would act on rather than show (line feed,
// carriage return, backspace, tab, bell) are shown as '?', so that no stored name can move the rest of the
// page; a name longer than its field keeps its last characters, where the file's own name is.
void write_entry(const s_PageData& entry) {
    std::array<char, kNameWidth + 1> shown{};
    const std::size_t len = std::strlen(entry.name.data());
    const std::size_t from = len > static_cast<std::size_t>(kNameWidth) ? len - kNameWidth : 0;
    std::size_t n = 0;
    for (std::size_t k = from; k < len; ++k) {
        const char c = entry.name[k];
        shown[n++] = (c == '\n' || c == '\r' || c == '\b' || c == '\t' || c == '\a') ? '?' : c;
    }
    shown[n] = '\0';
    std::array<char, kLineWidth + 1> line{};
    const int w = std::snprintf(line.data(), line.size(), "%*s%11lu%11lu", kNameWidth, shown.data(),
                                static_cast<unsigned long>(entry.offset), static_cast<unsigned long>(entry.size));
    if (w < 0) return;
    con::write(line.data(), std::strlen(line.data()));
}

void new_point() {
    for (int y = 2; y <= static_cast<int>(kPageRows) + 1; ++y) {
        con::gotoxy(kMarkColumn, y);
        con::putch(' ');
    }
    const int row = static_cast<int>((selected - 1) % kPageRows) + 2;
    con::gotoxy(kMarkColumn, row);
    con::putch('<');
    // A terminal shows the whole entry line in reverse video as well.
    con::highlight(row, 2, 1 + kLineWidth);
    con::gotoxy(36, 24);
    con::printf("%10lu", static_cast<unsigned long>(selected));
}

void write_page() {
    const std::uint32_t n = entries_on_page();
    for (std::uint32_t k = 0; k < n; ++k) {
        con::gotoxy(2, static_cast<int>(k) + 2);
        write_entry(PageData[k]);
    }
    for (std::uint32_t k = n; k < kPageRows; ++k) {
        con::gotoxy(2, static_cast<int>(k) + 2);
        con::printf("%*s", kLineWidth, "");
    }
    con::gotoxy(8, 24);
    con::printf("%10lu", static_cast<unsigned long>(page) + 1);
    // An empty directory has nothing to highlight.
    if (files_count() != 0) new_point();
}

// Rows 1 to 24 without the entries: the borders, the format's name, the column heads and the status line.
// Every cell that no entry line covers is written, so that drawing it again restores a screen that a long
// message has scrolled.
void write_frame() {
    con::gotoxy(1, 1);
    con::putch(kTopLeft);
    put_run(kHorizontal, 78);
    con::putch(kTopRight);

    con::gotoxy(1, 24);
    con::putch(kBottomLeft);
    put_run(kHorizontal, 77);
    con::putch(kBottomRight);
    con::putch(' ');

    for (int y = 2; y <= 23; ++y) {
        con::gotoxy(1, y);
        con::putch(' ');
    }
    con::gotoxy(79, 23);
    con::putch(kTopLeft);
    con::putch(kBottomRight);
    for (int y = 2; y <= 22; ++y) {
        con::gotoxy(79, y);
        con::putch(' ');
        con::putch(kVertical);
    }

    con::gotoxy(2, 1);
    con::printf("%s", veskf.FileTypeName[static_cast<std::size_t>(veskf.VeskfInfo.type)].data());
    con::gotoxy(2, 24);
    con::printf("Page: %10s/%lu", "", static_cast<unsigned long>(pages) + 1);
    con::gotoxy(30, 24);
    con::printf("File: %10lu/%lu", static_cast<unsigned long>(selected), static_cast<unsigned long>(files_count()));
    con::gotoxy(58, 1);
    con::printf("%s", "\xBF offset \xDA");
    con::gotoxy(69, 1);
    con::printf("%s", "\xBF  size  \xDA");
}

void extract_selected() {
    if (files_count() == 0) return;
    i = (selected - 1) % kPageRows;
    veskf.FileRec.offset = PageData[i].offset;
    veskf.FileRec.size = PageData[i].size;
    veskf.FileRec.name = PageData[i].name;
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

// Text on the message line as the archive object writes its messages: from column 1, blanks up to column
// 79. The cursor is left behind the text.
void show_message(std::string_view text) {
    const std::size_t n = text.size() < kMessageWidth ? text.size() : kMessageWidth;
    std::array<char, kMessageWidth> line;
    line.fill(' ');
    std::memcpy(line.data(), text.data(), n);
    con::gotoxy(1, kMessageRow);
    con::write(line.data(), line.size());
    con::gotoxy(static_cast<int>(n) + 1, kMessageRow);
}

std::string_view last_find() { return {find_text.data(), find_len}; }

void show_found_or_not(bool found) {
    std::array<char, kMessageWidth + 1> text{};
    std::snprintf(text.data(), text.size(), "%s%.*s", found ? "Find: " : "Not found: ", static_cast<int>(find_len),
                  find_text.data());
    show_message(text.data());
}

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The name holds the text, letters a to z compared without regard to case.
bool name_holds(const char* name, std::string_view text) {
    const std::size_t len = std::strlen(name);
    if (text.size() > len) return false;
    const char first = upper(text[0]);
    for (std::size_t at = 0; at + text.size() <= len; ++at) {
        if (upper(name[at]) != first) continue;
        std::size_t k = 1;
        while (k < text.size() && upper(name[at + k]) == upper(text[k])) ++k;
        if (k == text.size()) return true;
    }
    return false;
}

// Looks for the last text from the entry after the highlight to the end, then from the start round to the
// highlight itself. Reads on entry by entry, so a walking format costs one pass; nothing is kept but the
// entry being read. Moves the highlight (and the page) to the entry found, or says that there is none.
void find_next() {
    if (find_len == 0) return;
    const std::uint32_t count = files_count();
    std::uint32_t n = count == 0 ? 0 : selected % count;  // selected counts from 1: the entry after it
    for (std::uint32_t k = 0; k < count; ++k, n = n + 1 == count ? 0 : n + 1) {
        veskf.ReadRec(static_cast<long>(n));
        // An entry that cannot be read has left its reason on the message line; searching on would only
        // read the archive again and again from its start.
        if (veskf.FileRec.set == 0) return;
        if (!name_holds(veskf.FileRec.name.data(), last_find())) continue;
        const std::uint32_t found_page = n / kPageRows;
        selected = n + 1;
        if (found_page != page) {
            page = found_page;
            move_page = 1;
        } else {
            move_point = 1;
        }
        show_found_or_not(true);
        return;
    }
    show_found_or_not(false);
}

// The prompt on the message line: printable characters make the text, Backspace takes one back, Enter looks
// for the text (an empty one for the last text again), Esc puts the line back as it was.
void find_prompt() {
    const std::string before = con::row_text(kMessageRow);
    const int x = con::wherex();
    const int y = con::wherey();
    std::array<char, kFindMax + 1> text{};
    std::size_t len = 0;
    for (;;) {
        std::array<char, kMessageWidth + 1> shown{};
        std::snprintf(shown.data(), shown.size(), "Find: %.*s", static_cast<int>(len), text.data());
        show_message(shown.data());
        const int key = con::getch();
        if (key == 0) {
            con::getch();  // an extended key means nothing here
        } else if (key == con::kEsc) {
            show_message(before);
            con::gotoxy(x, y);
            return;
        } else if (key == con::kEnter) {
            break;
        } else if (key == '\b' || key == 0x7F) {
            if (len > 0) --len;
        } else if (key >= 0x20 && key < 0x7F && len < kFindMax) {
            text[len++] = static_cast<char>(key);
        }
    }
    if (len > 0) {
        find_text = text;
        find_len = len;
    } else if (find_len == 0) {
        show_message(before);
        con::gotoxy(x, y);
        return;
    }
    find_next();
}

void act(char key) {
    switch (key) {
    case '\x1b':
    case 'q':
        quit = 1;
        break;
    case '/':
        find_prompt();
        break;
    case 'n':
        find_next();
        break;
    case '\r':
        extract_selected();
        break;
    case 'H': // Up
        if (selected > 1) {
            if (selected % kPageRows == 1) {
                --page;
                move_page = 1;
            }
            --selected;
            move_point = 1;
        }
        break;
    case 'P': // Down
        if (selected < files_count()) {
            if (selected % kPageRows == 0) {
                ++page;
                move_page = 1;
            }
            ++selected;
            move_point = 1;
        }
        break;
    case 'I': // PgUp
        if (page > 0) {
            --page;
            selected -= kPageRows;
            move_page = 1;
        }
        break;
    case 'Q': // PgDn
        if (page < pages) {
            ++page;
            selected += kPageRows;
            if (selected > files_count()) selected = files_count();
            move_page = 1;
        }
        break;
    case 'G': // Home
        if (page > 0) {
            page = 0;
            selected = 1;
            move_page = 1;
        }
        break;
    case 'O': // End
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
        ch = static_cast<char>(con::getch());
        if (ch == 0) ch = static_cast<char>(con::getch());
        if (ch != 0 && keys.find(ch) != std::string_view::npos) return ch;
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
            read_key();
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
