// Standard output as plain bytes, for the commands whose output is data (a listing, an entry's bytes)
// rather than a screen, and standard error for their one-line reports.
//
// Output is gathered in one fixed buffer and written in large blocks. A reader that goes away (`| head`)
// ends the program quietly with exit code 1; any other failed write is kept, later output is dropped,
// and error() tells why.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace con {

// Writes all n bytes to the descriptor, going on after an interruption and waiting on a descriptor left
// non-blocking (a pipe shared with a non-blocking reader). 0, or the errno of the write that failed (EIO for
// one that wrote nothing). The one write loop of the program's data: listings, lists and extracted bytes.
int write_fully(int fd, const void* bytes, std::size_t n);

// Bytes gathered in the caller's fixed buffer and written to one descriptor in large blocks: standard
// output here, GL's list file. After a failed write later bytes are dropped, and error() tells why.
class BlockWriter {
public:
    constexpr BlockWriter(std::span<char> buffer, int fd) : buf_(buffer), fd_(fd) {}

    // Room for up to n bytes (at most the buffer's size) at the end; commit() says where they ended.
    char* space(std::size_t n) {
        if (n > buf_.size() - used_) flush();
        return buf_.data() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buf_.data()); }
    void write(std::string_view bytes);
    // Writes out what is gathered. False once a write has failed.
    bool flush();
    // errno of the first failed write, or 0.
    int error() const { return error_; }
    int fd() const { return fd_; }

    // For tests: blocks are appended to `sink` (dropped when it is null), never written to the descriptor.
    // Both start the writer afresh: nothing gathered, no error.
    void divert(std::string* sink);
    void undivert();

private:
    std::span<char> buf_;
    std::size_t used_ = 0;
    int fd_;
    int error_ = 0;
    bool diverted_ = false;
    std::string* sink_ = nullptr;
};

} // namespace con

namespace con::plain {

// The most that space() hands out at once.
inline constexpr std::size_t kMaxSpace = 4096;

// A descriptor 0, 1 or 2 that the caller left closed would be taken by the first file the program opens (the
// archive, an extracted file, a new archive, the signal pipe), which would then be read as keys or have the
// screen or the messages written into it: /dev/null stands there instead. Closed input is then at its end.
void open_standard_descriptors();

// Standard output for this run: the standard descriptors held open, and a closed pipe or a file past the
// size limit an error of the write instead of a signal.
void begin();

// Writes out what is buffered. False once a write has failed.
bool flush();

namespace detail {
// The writer of standard output, seen here so that space(), commit() and error() are inline: a listing
// calls them for every entry.
inline constexpr std::size_t kBufSize = std::size_t{128} * 1024; // few writes, and it stays in the cache
static_assert(kMaxSpace <= kBufSize);
extern BlockWriter g_out;
} // namespace detail

// Room for up to n (at most kMaxSpace) bytes at the end of the output; commit() says where they ended.
inline char* space(std::size_t n) { return detail::g_out.space(n); }
inline void commit(char* end) { detail::g_out.commit(end); }
void write(std::string_view bytes);

// errno of the first failed write, or 0.
inline int error() { return detail::g_out.error(); }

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
