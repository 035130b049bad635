// The paths given so far below X's directory, compared without regard to case, and the directories they
// need: what the flat paths and the tree's share.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"
#include "writer/manifest.h"

namespace unpack {

// Keys, each kept once in one buffer and found by its hash: a table of open addressing whose slots are
// 32-bit places in the buffer, doubled as it fills. A million paths take their bytes and 8 MiB of slots,
// and taking one allocates nothing of its own once the buffer has room.
class KeySet {
public:
    void reserve(std::size_t keys, std::size_t bytes) {
        if (keys * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(keys * 2, 16)));
        text_.reserve(bytes);
    }
    bool contains(std::string_view key) const { return !slots_.empty() && slots_[slot(key)] != kEmpty; }
    void insert(std::string_view key) {
        if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(slots_.size() * 2, 16));
        std::uint32_t& s = slots_[slot(key)];
        if (s != kEmpty) return;
        // A key's length before its bytes: one byte below 255, else 255 and four bytes.
        const std::size_t at = text_.size();
        if (at + key.size() + 5 > kEmpty) throw std::length_error("too many paths");
        if (key.size() < 255) {
            text_.push_back(static_cast<char>(key.size()));
        } else {
            text_.push_back(static_cast<char>(255));
            for (int k = 0; k < 4; ++k) text_.push_back(static_cast<char>(key.size() >> (8 * k)));
        }
        text_.append(key);
        s = static_cast<std::uint32_t>(at);
        ++used_;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    std::string_view key_at(std::uint32_t at) const {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text_[k]); };
        std::size_t n = byte(at);
        std::size_t from = at + 1;
        if (n == 255) {
            n = byte(at + 1) | byte(at + 2) << 8 | byte(at + 3) << 16 | std::size_t{byte(at + 4)} << 24;
            from = at + 5;
        }
        return {text_.data() + from, n};
    }
    // The slot that holds the key, or the empty one where it would go.
    std::size_t slot(std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(key)&mask;
        while (slots_[i] != kEmpty && key_at(slots_[i]) != key) i = (i + 1) & mask;
        return i;
    }
    void rehash(std::size_t size) {
        std::vector<std::uint32_t> old(size, kEmpty);
        old.swap(slots_);
        for (const std::uint32_t at : old)
            if (at != kEmpty) slots_[slot(key_at(at))] = at;
    }

    std::vector<std::uint32_t> slots_;
    std::string text_;
    std::size_t used_ = 0;
};

inline void lower(std::string_view s, std::string& out) {
    out.assign(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The paths given so far, compared without regard to case (a case-blind file system would merge them), and
// the directories they need. A directory's key is the start of a path's key.
class Paths {
public:
    // Room for `count` paths: the directories are few (a map's, a namespace's) and take room as they come.
    explicit Paths(std::size_t count) {
        files_.reserve(count + 1, count * kTypicalKey);
        files_.insert(manifest::kFileName);
    }

    bool free(std::string_view path) {
        lower(path, key_);
        const std::string_view key = key_;
        if (files_.contains(key) || dirs_.contains(key)) return false;
        for (std::size_t at = key.find('/'); at != std::string_view::npos; at = key.find('/', at + 1))
            if (files_.contains(key.substr(0, at))) return false;
        return true;
    }
    // A directory that files will be given in: no file may take its path.
    void take_dir(std::string_view path) {
        lower(path, key_);
        dirs_.insert(key_);
    }
    void take(std::string_view path) {
        lower(path, key_);
        const std::string_view key = key_;
        files_.insert(key);
        for (std::size_t at = key.find('/'); at != std::string_view::npos; at = key.find('/', at + 1))
            dirs_.insert(key.substr(0, at));
    }

private:
    static constexpr std::size_t kTypicalKey = 16; // bytes reserved a path: reserved, taken only as filled
    KeySet files_, dirs_;
    std::string key_; // the key being looked up
};

// The path that X makes up for entry `number` (from 1), into `path`: `folder` (empty, or ending in '/'), then
// the name as L shows it on one level (separators, ':' and leading dots as '_'), with "~N" before its
// extension.
void made_up(std::string_view shown, std::uint64_t number, Paths& taken, std::string& path,
             std::string_view folder = {});

// Gives every gap too long to be written inline the file it goes into.
void assign_gap_paths(plan::Plan& p, Paths& taken);

} // namespace unpack
