// The mount's path table: nodes in the order their paths first appear, one hash table over them, and the
// children of every folder in one array.
#include "mount/table.h"
#include "archive/path_split.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace mount {

namespace {

std::size_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

} // namespace

namespace {

// A slot holds a node's number and the high half of its path's hash, so that a probe compares paths only
// where the hashes agree (and touches no node otherwise).
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

std::uint64_t slot_of(std::size_t hash, std::uint32_t node) {
    return (static_cast<std::uint64_t>(hash >> 32) << 32) | node;
}

} // namespace

std::uint32_t Table::lookup(std::string_view path) const {
    const std::size_t hash = hash_of(path);
    const std::uint64_t high = static_cast<std::uint64_t>(hash >> 32) << 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t s = slots_[i];
        if (s == kEmpty) return kNone;
        const auto at = static_cast<std::uint32_t>(s);
        if ((s & ~std::uint64_t{0xFFFFFFFF}) == high && nodes_[at].path == path) return at;
    }
}

void Table::place(std::uint32_t node) {
    const std::size_t hash = hash_of(nodes_[node].path);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot_of(hash, node);
}

void Table::insert(std::uint32_t node) {
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
    place(node);
}

void Table::grow() {
    slots_.assign(std::max<std::size_t>(slots_.size() * 2, 16), kEmpty);
    for (std::uint32_t n = 0; n + 1 < nodes_.size(); ++n) place(n);
}

// The folder at `path`, made where missing (its parent made before it); kNone where a file stands there.
std::uint32_t Table::folder(std::string_view path, std::uint32_t entries) {
    const std::uint32_t at = lookup(path);
    if (at != kNone) return nodes_[at].is_dir() ? at : kNone;
    const std::string_view up = paths::folder_part(path);
    const std::uint32_t parent = up.empty() ? 0 : lookup(up);
    Node& n = nodes_.emplace_back();
    n.path = path;
    n.parent = parent;
    n.ino = std::uint64_t{entries} * 2 + 2 + folders_++; // after the stored and the converted files
    ++nodes_[parent].folders;
    const auto made = static_cast<std::uint32_t>(nodes_.size() - 1);
    insert(made);
    return made;
}

void Table::build(std::span<const FileSpec> files, std::uint32_t entries) {
    nodes_.clear();
    folders_ = 0;
    nodes_.reserve(files.size() + 1);
    slots_.assign(std::bit_ceil(std::max<std::size_t>(16, (files.size() + 1) * 2)), kEmpty);
    nodes_.emplace_back();
    insert(0);
    for (const FileSpec& f : files) {
        bool blocked = f.path.empty();
        for (std::size_t at = f.path.find('/'); !blocked && at != std::string_view::npos;
             at = f.path.find('/', at + 1))
            blocked = folder(f.path.substr(0, at), entries) == kNone;
        if (blocked || lookup(f.path) != kNone) continue;
        const std::string_view up = paths::folder_part(f.path);
        Node& n = nodes_.emplace_back();
        n.path = f.path;
        n.parent = up.empty() ? 0 : lookup(up);
        n.entry = f.entry;
        n.ino = std::uint64_t{f.entry} + 2 + (f.view == View::Converted ? entries : 0);
        n.view = f.view;
        insert(static_cast<std::uint32_t>(nodes_.size() - 1));
    }
    // Every folder's children in one array, in the order they appeared: counted, then placed.
    for (std::size_t n = 1; n < nodes_.size(); ++n) ++nodes_[nodes_[n].parent].count;
    std::uint32_t first = 0;
    for (Node& n : nodes_) {
        n.first = first;
        first += n.count;
        n.count = 0;
    }
    kids_.assign(first, 0);
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
        Node& parent = nodes_[nodes_[n].parent];
        kids_[parent.first + parent.count++] = static_cast<std::uint32_t>(n);
    }
}

const Node* Table::find(std::string_view path) const {
    if (path.empty() || path.front() != '/') return nullptr;
    path.remove_prefix(1);
    if (path.empty()) return &nodes_[0];
    const std::uint32_t at = lookup(path);
    return at == kNone ? nullptr : &nodes_[at];
}

} // namespace mount
