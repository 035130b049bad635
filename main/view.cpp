// The full-screen view of one entry: the frame, the status and message rows, and the keys. Esc, q or v go
// back to the list; t goes from what the entry holds to its bytes in hex, then as text, and round again;
// '/' and 'n' find bytes or text; the list's moving keys page.
#include "main/view.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/keys.h"
#include "main/prompt.h"
#include "main/view_parts.h"

namespace view {
namespace {

constexpr char kBackKey = 'v';
constexpr char kQuitKey = 'q';
constexpr char kSwitchKey = 't';
constexpr char kFindKey = '/';
constexpr char kFindNextKey = 'n';
// clang-format off
constexpr std::array<char, 12> kKeys = {
    static_cast<char>(con::kEsc), kQuitKey, kBackKey, kSwitchKey, kFindKey, kFindNextKey,
    con::kScanDown, con::kScanUp, con::kScanPgUp, con::kScanPgDn, con::kScanHome, con::kScanEnd,
};
// clang-format on

// Code page 437 box drawing.
constexpr char kTopLeft = '\xDA';
constexpr char kHorizontal = '\xC4';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';

bool has_content(Kind k) { return k == Kind::Picture || k == Kind::Sound || k == Kind::Marker; }

const char* mode_name(const State& st) {
    if (st.mode == Mode::Hex) return " Hex ";
    if (st.mode == Mode::Text) return st.utf8 ? " Text, UTF-8 " : " Text, code page 437 ";
    switch (st.kind) {
    case Kind::Picture: return " Picture ";
    case Kind::Sound: return " Sound ";
    default: return " Map ";
    }
}

void border(int y, char left, char right) {
    con::gotoxy(1, y);
    con::putch(left);
    for (int x = 2; x < con::kCols; ++x) con::putch(kHorizontal);
    con::putch(right);
}

// Row 1: what the view shows and its keys. Row 24: the entry's number, offset, size and name.
void write_frame(const State& st, const browser::s_PageData& entry) {
    border(kTitleRow, kTopLeft, kTopRight);
    con::gotoxy(3, kTitleRow);
    con::printf("%s", mode_name(st));
    con::gotoxy(40, kTitleRow);
    con::printf("%s", " t: hex/text  /: find  n: next  v: back ");
    border(kStatusRow, kBottomLeft, kBottomRight);
    con::gotoxy(2, kStatusRow);
    std::array<char, 64> numbers{};
    const int n =
        std::snprintf(numbers.data(), numbers.size(), "File: %lu  Offset: %lu  Size: %lu  ",
                      static_cast<unsigned long>(st.number), static_cast<unsigned long>(entry.offset),
                      static_cast<unsigned long>(entry.size));
    if (n < 0) return;
    con::printf("%s", numbers.data());
    const auto room = static_cast<std::size_t>(std::max(1, con::kCols - 2 - n));
    browser::write_name(browser::shown_name(entry, room));
}

void clear_body() {
    for (int y = kFirstRow; y < kFirstRow + kPageRows; ++y) {
        con::gotoxy(1, y);
        con::printf("%*s", con::kCols, "");
    }
}

void draw(State& st, const browser::s_PageData& entry) {
    if (st.mode != Mode::Content) con::show_picture(nullptr);
    con::highlight_off();
    st.rows = std::clamp(con::rows_in_view(), 1, kPageRows);
    write_frame(st, entry);
    clear_body();
    switch (st.mode) {
    case Mode::Hex: draw_hex(st); break;
    case Mode::Text: draw_text(st); break;
    case Mode::Content: draw_content(st); break;
    }
    // A terminal smaller than the screen shows the body from its first row and column.
    con::focus(kFirstRow, 1, 1);
}

// '/': the text typed is looked for from the first byte on the screen; 'n': from behind the last place
// found. The page moves to the place found.
void find(State& st, bool again) {
    if (!again) {
        std::array<char, 68> typed{};
        const int len = prompt::read_line("Find: ", typed);
        if (len <= 0 && st.needle_len == 0) return;
        if (len > 0) {
            std::copy_n(typed.begin(), len, st.typed.begin());
            st.typed_len = static_cast<std::size_t>(len);
            st.needle_len =
                needle_of(std::span<const char>(typed.data(), static_cast<std::size_t>(len)), st.needle);
            st.found.reset();
        }
    }
    if (st.needle_len == 0) return;
    if (st.mode == Mode::Content) st.mode = Mode::Hex;
    const std::uint64_t here = st.mode == Mode::Hex ? st.hex_top : st.text_top;
    const std::uint64_t from = st.found ? *st.found + 1 : here;
    st.found = find_bytes(st.bytes, std::span(st.needle.data(), st.needle_len), from);
    if (!st.found) return;
    if (st.mode == Mode::Hex)
        st.hex_top = *st.found / 16 * 16;
    else
        st.text_top = text_row_holding(st, *st.found);
}

void show_find_outcome(const State& st) {
    std::array<char, prompt::kMessageWidth + 1> text{};
    if (st.found)
        std::snprintf(text.data(), text.size(), "Found at %08lX", static_cast<unsigned long>(*st.found));
    else
        std::snprintf(text.data(), text.size(), "Not found: %.*s", static_cast<int>(st.typed_len),
                      st.typed.data());
    prompt::show_message(text.data());
}

Mode next_mode(const State& st) {
    if (st.mode == Mode::Hex) return Mode::Text;
    if (st.mode == Mode::Text && has_content(st.kind)) return Mode::Content;
    return Mode::Hex;
}

Mode first_mode(Kind k) {
    if (has_content(k)) return Mode::Content;
    return k == Kind::Text ? Mode::Text : Mode::Hex;
}

} // namespace

void show(const browser::s_PageData& entry, std::uint32_t number) {
    browser::to_file_rec(entry);
    State st;
    st.number = number;
    if (!st.bytes.open(veskf)) {
        prompt::show_message("The file that holds the entry's data cannot be opened.");
        return;
    }
    st.kind = content_kind(st);
    st.mode = first_mode(st.kind);
    con::clrscr();
    bool tell = false; // the outcome of a search goes on the message line
    for (;;) {
        draw(st, entry);
        if (tell) show_find_outcome(st);
        tell = false;
        const char key = browser::read_key(kKeys);
        if (key == con::kEsc || key == kQuitKey || key == kBackKey) break;
        if (key == kSwitchKey) {
            st.mode = next_mode(st);
            st.found.reset();
        } else if (key == kFindKey || key == kFindNextKey) {
            find(st, key == kFindNextKey);
            tell = st.needle_len != 0;
        } else if (st.mode == Mode::Hex) {
            hex_key(st, key);
        } else if (st.mode == Mode::Text) {
            text_key(st, key);
        }
    }
    con::show_picture(nullptr);
    con::highlight_off();
    con::clrscr();
}

} // namespace view
