// The blocks behind a plan's names and paths.
#include "plan/arena.h"

#include <algorithm>
#include <cstring>

namespace plan {
namespace {

// Blocks grow to this size; a piece larger than it gets a block of its own.
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

} // namespace

void Arena::reserve(std::size_t bytes) {
    if (bytes <= left_) return;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    free_ = blocks_.back().get();
    left_ = bytes;
}

std::span<char> Arena::room(std::size_t n) {
    if (n >= left_) {
        const std::size_t size = std::max(n + 1, next_);
        next_ = std::min(next_ * 2, kLargestBlock);
        reserve(size);
    }
    char* const at = free_;
    at[n] = '\0';
    free_ += n + 1;
    left_ -= n + 1;
    return {at, n};
}

std::string_view Arena::keep(std::string_view bytes) {
    if (bytes.empty()) return std::string_view(""); // a zero byte after it too, with no room taken
    const std::span<char> to = room(bytes.size());
    std::memcpy(to.data(), bytes.data(), bytes.size());
    return {to.data(), to.size()};
}

Text Arena::text(std::string_view bytes) {
    if (bytes.empty()) return {};
    const std::size_t lead = bytes.size() < 255 ? 1 : 5;
    const std::span<char> to = room(lead + bytes.size());
    to[0] = static_cast<char>(lead == 1 ? bytes.size() : 255);
    for (std::size_t k = 1; k < lead; ++k) to[k] = static_cast<char>(bytes.size() >> (8 * (k - 1)));
    std::memcpy(to.data() + lead, bytes.data(), bytes.size());
    return Text(to.data());
}

} // namespace plan
