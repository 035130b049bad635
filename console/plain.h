// Standard output as plain bytes, for the commands whose output is data (a listing, an entry's bytes)
// rather than a screen, and standard error for their one-line reports.
//
// Output is gathered in one fixed buffer and written in large blocks. A reader that goes away (`| head`)
// ends the program quietly with exit code 1; any other failed write is kept, later output is dropped,
// and error() tells why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace con::plain {

// The most that space() hands out at once.
inline constexpr std::size_t kMaxSpace = 4096;

// Standard output for this run: a closed pipe becomes an error of the write instead of a signal.
void begin();

// Room for up to n (at most kMaxSpace) bytes at the end of the output; commit() says where they ended.
char* space(std::size_t n);
void commit(char* end);
void write(std::string_view bytes);

// Writes out what is buffered. False once a write has failed.
bool flush();
// errno of the first failed write, or 0.
int error();

// True when standard output is a terminal.
bool is_terminal();
// The descriptor of standard output, for a copy that goes to it directly; flush() first.
int fd();

// The end of a run whose reader has gone: nothing more is said, exit code 1.
[[noreturn]] void end_quietly();

// One line on standard error: "tovrak: ", the text and a line end, written at once. Control bytes in
// the text (a file name may hold them) become '?', so the report stays one line.
void error_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// For tests: output and error lines are appended to the strings (either may be null: then dropped);
// nothing is written to the descriptors. detach_for_test() goes back to standard output and error.
void attach_for_test(std::string* out, std::string* err);
void detach_for_test();

} // namespace con::plain
