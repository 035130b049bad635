// The plain output channel: buffered writes to standard output, one-line reports on standard error.
#include "console/plain.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "console/cp437.h"

namespace con {

int write_fully(int fd, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        if (w <= 0) return w == 0 ? EIO : errno;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

void BlockWriter::write(std::string_view bytes) {
    const std::size_t most = buf_.size();
    while (!bytes.empty()) {
        const std::size_t n = bytes.size() < most ? bytes.size() : most;
        char* p = space(n);
        std::memcpy(p, bytes.data(), n);
        commit(p + n);
        bytes.remove_prefix(n);
    }
}

bool BlockWriter::flush() {
    const std::size_t n = used_;
    used_ = 0;
    if (error_ != 0 || n == 0) return error_ == 0;
    if (diverted_) {
        if (sink_ != nullptr) sink_->append(buf_.data(), n);
        return true;
    }
    error_ = write_fully(fd_, buf_.data(), n);
    return error_ == 0;
}

void BlockWriter::divert(std::string* sink) {
    diverted_ = true;
    sink_ = sink;
    used_ = 0;
    error_ = 0;
}

void BlockWriter::undivert() {
    diverted_ = false;
    sink_ = nullptr;
    used_ = 0;
    error_ = 0;
}

} // namespace con

namespace con::plain {

namespace {
std::array<char, detail::kBufSize> g_buf;
} // namespace

namespace detail {
constinit BlockWriter g_out(g_buf, STDOUT_FILENO);
} // namespace detail

namespace {

using detail::g_out;

std::string* g_test_err = nullptr;
bool g_testing = false;

} // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) ::close(got); // not the lowest free descriptor: leave it as it was
    }
}

void begin() {
    open_standard_descriptors();
    std::signal(SIGPIPE, SIG_IGN);
    // A file that would grow past the size limit (ulimit -f) is a write that fails with "File too large",
    // reported as any failed write is, not a signal that ends the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
}

void write(std::string_view bytes) { g_out.write(bytes); }

bool flush() {
    const bool ok = g_out.flush();
    // The reader has gone: nothing more is worth saying, whichever write found it.
    if (g_out.error() == EPIPE) end_quietly();
    return ok;
}

bool is_terminal() { return !g_testing && ::isatty(STDOUT_FILENO) != 0; }

int fd() { return STDOUT_FILENO; }

void end_quietly() { std::_Exit(1); }

void error_line(const char* fmt, ...) {
    static constexpr std::string_view kPrefix = "tovrak: ";
    char line[16384];
    const std::size_t room = sizeof line - kPrefix.size() - 1; // the text, and the line end after it
    std::copy(kPrefix.begin(), kPrefix.end(), line);
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line + kPrefix.size(), room + 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    // A longer text is cut: a report is one line, however long the name in it.
    std::size_t len =
        kPrefix.size() + (static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    for (std::size_t i = kPrefix.size(); i < len; ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (is_terminal_control(b)) line[i] = '?';
    }
    line[len++] = '\n';
    if (g_testing) {
        if (g_test_err != nullptr) g_test_err->append(line, len);
        return;
    }
    write_fully(STDERR_FILENO, line, len);
}

void attach_for_test(std::string* out, std::string* err) {
    g_testing = true;
    g_test_err = err;
    g_out.divert(out);
}

void detach_for_test() {
    g_testing = false;
    g_test_err = nullptr;
    g_out.undivert();
}

} // namespace con::plain
