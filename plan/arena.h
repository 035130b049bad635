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

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_ = std::size_t{4} << 10; // the size of the next block
};

} // namespace plan
