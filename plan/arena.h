// Bytes kept as long as their owner lives, many pieces to a block instead of one allocation each: the
// names, paths and byte fields of a plan. A block never moves, so a view of a piece stays good while the
// arena lives, also when the arena itself is moved.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace plan {

// A piece of an arena in one pointer, half a view: its length stands before its bytes (one byte below 255,
// else 255 and four bytes), a zero byte after them. Shown as a view; the empty piece holds nothing.
class Text {
public:
    Text() = default;
    operator std::string_view() const { return {data(), size()}; } // NOLINT(google-explicit-constructor)
    const char* data() const { return at_ == nullptr ? "" : at_ + (lead() < 255 ? 1 : 5); }
    std::size_t size() const {
        if (at_ == nullptr) return 0;
        if (lead() < 255) return lead();
        std::size_t n = 0;
        for (int k = 4; k >= 1; --k) n = n << 8 | static_cast<unsigned char>(at_[k]);
        return n;
    }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return *this; }
    std::string_view substr(std::size_t at, std::size_t n = std::string_view::npos) const {
        return view().substr(at, n);
    }
    char front() const { return *data(); }
    char back() const { return data()[size() - 1]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    std::size_t find(char c, std::size_t at = 0) const { return view().find(c, at); }
    std::size_t rfind(char c, std::size_t at = std::string_view::npos) const { return view().rfind(c, at); }
    friend bool operator==(Text a, Text b) { return a.view() == b.view(); }
    friend bool operator==(Text a, std::string_view b) { return a.view() == b; }

private:
    friend class Arena;
    explicit Text(const char* at) : at_(at) {}
    unsigned lead() const { return static_cast<unsigned char>(at_[0]); }
    const char* at_ = nullptr;
};

class Arena {
public:
    Arena() = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;
    Arena(const Arena&) = delete; // views of it would still point into the original
    Arena& operator=(const Arena&) = delete;
    ~Arena() = default;

    // Room for pieces of `bytes` in all (their zero bytes counted) without a further block.
    void reserve(std::size_t bytes);
    // A copy of the bytes, a zero byte after it: a path kept here can go to the system as it is.
    std::string_view keep(std::string_view bytes);
    // `n` bytes to fill, a zero byte after them.
    std::span<char> room(std::size_t n);
    // The same as keep, held in a Text.
    Text text(std::string_view bytes);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_ = std::size_t{4} << 10; // the size of the next block
};

} // namespace plan
