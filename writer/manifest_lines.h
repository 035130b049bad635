// A manifest's lines, from its text in memory or from its file a piece at a time: what is held at once is
// one line, however long the file, and a line longer than any manifest writes is refused where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace manifest {

// The longest line taken: far more than the longest name or path of any format, or an inline gap, takes.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    explicit Lines(int fd) : fd_(fd) {}

    enum class Got { Line, End, TooLong, Failed };
    // The next line, without its line end; Failed with errno set when the file cannot be read.
    Got next(std::string_view& line);
    // The bytes of the whole manifest where they are known (a text, a regular file), else 0.
    std::uint64_t total() const;

private:
    bool fill(); // reads more of the file after what is held; false with errno set
    Got cut(std::size_t end, std::string_view& line);

    std::string_view text_; // what is held: the whole text, or the buffer's unread part
    int fd_ = -1;
    bool ended_ = false; // the file has no more to read
    std::unique_ptr<char[]> buf_;
};

} // namespace manifest
