// The paths given so far below X's directory, compared without regard to case, and the directories they
// need: what the flat paths and the tree's share.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/arena.h"
#include "plan/plan.h"
#include "writer/manifest.h"

namespace unpack {

// Views of bytes kept elsewhere, found by their hash: one table of open addressing, doubled as it fills,
// so that taking a path allocates nothing of its own.
class ViewSet {
public:
    void reserve(std::size_t n) {
        if (n * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(n * 2, 16)));
    }
    bool contains(std::string_view key) const {
        return !slots_.empty() && slots_[slot(key)].data() != nullptr;
    }
    // The bytes the key shows must outlive the set.
    void insert(std::string_view key) {
        if ((used_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(slots_.size() * 2, 16));
        std::string_view& s = slots_[slot(key)];
        if (s.data() != nullptr) return;
        s = key;
        ++used_;
    }

private:
    // The slot that holds the key, or the empty one where it would go (an empty slot shows nothing).
    std::size_t slot(std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(key)&mask;
        while (slots_[i].data() != nullptr && slots_[i] != key) i = (i + 1) & mask;
        return i;
    }
    void rehash(std::size_t size) {
        std::vector<std::string_view> old(size);
        old.swap(slots_);
        for (const std::string_view key : old)
            if (key.data() != nullptr) slots_[slot(key)] = key;
    }

    std::vector<std::string_view> slots_;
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
    explicit Paths(std::size_t count) {
        files_.reserve(count + 1);
        dirs_.reserve(count);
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
        dirs_.insert(keys_.keep(key_));
    }
    void take(std::string_view path) {
        lower(path, key_);
        const std::string_view key = keys_.keep(key_);
        files_.insert(key);
        for (std::size_t at = key.find('/'); at != std::string_view::npos; at = key.find('/', at + 1))
            dirs_.insert(key.substr(0, at));
    }

private:
    ViewSet files_, dirs_;
    plan::Arena keys_;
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
