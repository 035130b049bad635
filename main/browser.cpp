// The interactive browser: the archive's directory 22 entries to a page, a highlight moved with the cursor
// keys, Enter extracting the highlighted entry, '/' and 'n' finding a name, 'v' viewing the highlighted
// entry, Esc or 'q' leaving.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/keys.h"
#include "main/browser.h"
#include "main/find.h"
#include "main/main.h"
#include "main/prompt.h"
#include "main/view.h"

using namespace browser;

namespace {

// The longest text the search prompt takes: "Not found: " and the text still fit the message line.
constexpr std::size_t kFindMax = 68;

// The keys that act. Left and Right are taken and do nothing; a plain capital letter is taken for the
// extended key of that scan code, as the key loop reads both alike. q, / and n are the keys added to the
// DOS table: they quit and find a name; v views the highlighted entry.
constexpr char kQuitKey = 'q';
constexpr char kViewKey = 'v';
constexpr char kFindKey = '/';
constexpr char kFindNextKey = 'n';
// clang-format off
constexpr std::array<char, 14> keys = {
    static_cast<char>(con::kEsc), static_cast<char>(con::kEnter),
    con::kScanLeft, con::kScanRight, con::kScanDown, con::kScanUp,
    con::kScanPgUp, con::kScanPgDn, con::kScanHome, con::kScanEnd,
    kQuitKey, kFindKey, kFindNextKey, kViewKey,
};
// clang-format on

// Keys that readers of long texts move with (less, more, man): each acts as the extended key beside it. Only
// plain keys are read so; the scan codes of the extended keys are capital letters, none of these.
struct KeyAlias {
    char plain;
    char scan;
};
constexpr std::array<KeyAlias, 4> kAliases = {{
    {'j', con::kScanDown},
    {'k', con::kScanUp},
    {' ', con::kScanPgDn},
    {'b', con::kScanPgUp},
}};

// The last text looked for, as typed; empty before the first search.
std::array<char, kFindMax + 1> find_text{};
std::size_t find_len = 0;

void extract_selected() {
    if (files_count() == 0) return;
    to_file_rec(PageData[(selected - 1) % kPageRows]);
    veskf.Extract();
    // A message longer than the message line wraps and scrolls the screen; put the page back where it was.
    // Nothing is read, an undisturbed screen does not change, and the cursor stays behind the last message.
    const int x = con::wherex();
    const int y = con::wherey();
    write_frame();
    write_page();
    con::gotoxy(x, y);
}

// The view of the highlighted entry, then the list again as it was, the message line too.
void view_selected() {
    if (files_count() == 0) return;
    const con::SavedRow message = con::save_row(prompt::kMessageRow);
    view::show(PageData[(selected - 1) % kPageRows], selected);
    write_frame();
    write_page();
    con::restore_row(message);
}

std::string_view last_find() { return {find_text.data(), find_len}; }

void show_find_outcome(bool found) {
    std::array<char, prompt::kMessageWidth + 1> text{};
    std::snprintf(text.data(), text.size(), "%s%.*s",
                  found ? "Find: " : "Not found: ", static_cast<int>(find_len), find_text.data());
    prompt::show_message(text.data());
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

// The prompt on the message line: Enter looks for the text typed (an empty one for the last text again),
// Esc puts the line back as it was.
void find_prompt() {
    const con::SavedRow before = con::save_row(prompt::kMessageRow);
    std::array<char, kFindMax> text{};
    const int len = prompt::read_line("Find: ", text);
    if (len < 0) return;
    if (len > 0) {
        std::copy_n(text.begin(), len, find_text.begin());
        find_len = static_cast<std::size_t>(len);
    } else if (find_len == 0) {
        con::restore_row(before);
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
    case kViewKey: view_selected(); break;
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

} // namespace

void browser::to_file_rec(const s_PageData& entry) {
    veskf.FileRec.offset = entry.offset;
    veskf.FileRec.size = entry.size;
    veskf.FileRec.name = entry.name;
    veskf.FileRec.typed_len = entry.typed_len;
    veskf.FileRec.packing = entry.packing;
    veskf.FileRec.long_len = entry.long_len;
    veskf.FileRec.long_at = entry.long_at;
    veskf.FileRec.set = 1;
}

char browser::read_key(std::span<const char> table) {
    for (;;) {
        char ch = static_cast<char>(con::getch());
        if (ch == 0) {
            ch = static_cast<char>(con::getch());
        } else {
            const auto* alias = std::find_if(kAliases.begin(), kAliases.end(),
                                             [ch](const KeyAlias& a) { return a.plain == ch; });
            if (alias != kAliases.end()) ch = alias->scan;
        }
        if (ch != 0 && std::find(table.begin(), table.end(), ch) != table.end()) return ch;
    }
}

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
            const char ch = read_key(keys);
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
