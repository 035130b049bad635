// Lines cut from a text, or from a file read into one buffer of the longest line's size.
#include "writer/manifest_lines.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace manifest {

Lines::Got Lines::cut(std::size_t end, std::string_view& line) {
    line = text_.substr(0, end);
    text_.remove_prefix(end == text_.size() ? end : end + 1);
    return Got::Line;
}

bool Lines::fill() {
    if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kLongestLine + 1);
    // What is left of the last read moves to the front; the rest of the buffer is read into.
    // An empty view may hold no pointer at all, which memmove must not be given.
    if (!text_.empty()) std::memmove(buf_.get(), text_.data(), text_.size());
    std::size_t held = text_.size();
    while (held <= kLongestLine && !ended_) {
        const ssize_t n = ::read(fd_, buf_.get() + held, kLongestLine + 1 - held);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        ended_ = n == 0;
        const bool had_end = std::memchr(buf_.get() + held, '\n', static_cast<std::size_t>(n)) != nullptr;
        held += static_cast<std::size_t>(n);
        if (had_end) break;
    }
    text_ = std::string_view(buf_.get(), held);
    return true;
}

std::uint64_t Lines::total() const {
    struct stat st {};
    if (fd_ < 0) return text_.size();
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

Lines::Got Lines::next(std::string_view& line) {
    std::size_t end = text_.find('\n');
    if (end == std::string_view::npos && fd_ >= 0 && !ended_) {
        if (!fill()) return Got::Failed;
        end = text_.find('\n');
    }
    if (end == std::string_view::npos) end = text_.size();
    if (end > kLongestLine) return Got::TooLong;
    if (end == 0 && text_.empty()) return Got::End;
    return cut(end, line);
}

} // namespace manifest
