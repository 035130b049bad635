// A line typed on the message line, for the searches of the browser and of the view.
#pragma once

#include <cstddef>
#include <span>

namespace prompt {

inline constexpr int kMessageRow = 25;   // the archive object's message line
inline constexpr int kMessageWidth = 79; // a message is padded with blanks up to column 79

// Text on the message line, written by the archive object's own message output; the cursor is then put
// behind the text, where a prompt types. At most 79 characters, the message line's width.
void show_message(const char* text);

// Shows `label` and the text typed behind it: printable characters make the text, Backspace takes one back,
// Enter ends it. Gives the text's length, or -1 for Esc, after which the message line is as it was.
int read_line(const char* label, std::span<char> text);

} // namespace prompt
