// The line typed on the message line.
#include "main/prompt.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/keys.h"

namespace prompt {

// Columns count from 1, so a text of 10 characters puts the cursor in column 11.
void show_message(const char* text) {
    veskf.Msg(text);
    con::gotoxy(static_cast<int>(std::strlen(text)) + 1, kMessageRow);
}

// The text gets no closing zero byte: the caller must go by the length returned. Enter on an empty
// line gives 0, distinct from Esc's -1, and keys beyond the span's size are ignored.
int read_line(const char* label, std::span<char> text) {
    const con::SavedRow before = con::save_row(kMessageRow);
    std::size_t len = 0;
    for (;;) {
        std::array<char, kMessageWidth + 1> shown{};
        std::snprintf(shown.data(), shown.size(), "%s%.*s", label, static_cast<int>(len), text.data());
        show_message(shown.data());
        const int key = con::getch();
        if (key == 0) {
            // The key's second half must be taken here, or the next round would read it as a typed
            // character.
            con::getch(); // an extended key means nothing here
        } else if (key == con::kEsc) {
            con::restore_row(before);
            return -1;
        } else if (key == con::kEnter) {
            return static_cast<int>(len);
        } else if (key == con::kBackspace || key == con::kDelete) {
            // len is unsigned: taking one from 0 would wrap.
            if (len > 0) --len;
        } else if (key >= ' ' && key <= '~' && len < text.size()) {
            text[len++] = static_cast<char>(key);
        }
    }
}

} // namespace prompt
