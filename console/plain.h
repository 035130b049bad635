// Standard output as plain bytes, for the commands whose output is data (a listing, an entry's bytes)
// rather than a screen, and standard error for their one-line reports.
//
// Output is gathered in one fixed buffer and written in large blocks. A reader that goes away (`| head`)
// ends the program quietly with exit code 1; any other failed write is kept, later output is dropped,
// and error() tells why.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace con {

// Writes all n bytes to the descriptor, going on after an interruption and waiting on a descriptor left
// non-blocking (a pipe shared with a non-blocking reader). 0, or the errno of the write that failed (EIO for
// one that wrote nothing). The one write loop of the program's data: listings, lists and extracted bytes.
int write_fully(int fd, const void* bytes, std::size_t n);

} // namespace con

namespace con::plain {

// The most that space() hands out at once.
inline constexpr std::size_t kMaxSpace = 4096;

// Standard output for this run: a closed pipe becomes an error of the write instead of a signal.
void begin();

// Writes out what is buffered. False once a write has failed.
bool flush();

namespace detail {
// The output buffer, seen here so that space(), commit() and error() are inline: a listing calls them for
// every entry.
inline constexpr std::size_t kBufSize = std::size_t{128} * 1024; // few writes, and it stays in the cache
static_assert(kMaxSpace <= kBufSize);
extern std::array<char, kBufSize> g_buf;
extern std::size_t g_used;
extern int g_error;
} // namespace detail

// Room for up to n (at most kMaxSpace) bytes at the end of the output; commit() says where they ended.
inline char* space(std::size_t n) {
    if (n > detail::kBufSize - detail::g_used) flush();
    return detail::g_buf.data() + detail::g_used;
}
inline void commit(char* end) { detail::g_used = static_cast<std::size_t>(end - detail::g_buf.data()); }
void write(std::string_view bytes);

// errno of the first failed write, or 0.
inline int error() { return detail::g_error; }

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
