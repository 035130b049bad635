// The files and folders of a mount: every file a path (as X gives it) and the entry whose bytes it shows,
// the folders that the paths' levels make, each path found by a hash, each folder's children in a row.
//
// What a file shows is its entry's bytes in one view: the stored ones now; a converted form (PNG, WAV,
// MIDI) is another view of the same entry, beside it under a name of its own, and a layout's tree of
// maps and namespaces is another list of paths. Either only hands the table a different list of files.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "archive/path_split.h"

namespace mount {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// How a file shows its entry.
enum class View : std::uint8_t { Stored, Converted };

// A file as the table is given it: its path ('/'-separated, no leading '/', kept by the caller) and what
// it shows.
struct FileSpec {
    std::string_view path;
    std::uint32_t entry = 0;
    View view = View::Stored;
};

struct Node {
    std::string_view path;       // from the root, no leading '/' (the root: empty)
    std::uint32_t parent = 0;    // the folder it is in (the root: itself)
    std::uint32_t entry = kNone; // a file's entry; kNone for a folder
    std::uint32_t first = 0;     // a folder's children: children()[first, first + count)
    std::uint32_t count = 0;
    std::uint32_t folders = 0; // how many of them are folders (a folder's link count is 2 more)
    std::uint64_t ino = 1; // stable per entry: a stored file's is its entry's index + 2, a converted one's
                           // the entry count more
    View view = View::Stored;
    bool is_dir() const { return entry == kNone; }
    std::string_view name() const { return paths::last_level(path); }
};

class Table {
public:
    // Builds the table; `entries` is how many entries there are (the first folder's inode comes after
    // theirs). Paths that are already taken (none, from X's paths) are left out.
    void build(std::span<const FileSpec> files, std::uint32_t entries);

    // The node at `path` ('/'-led, as the kernel asks: "/" is the root); null when none.
    const Node* find(std::string_view path) const;
    const Node& root() const { return nodes_[0]; }
    // A node's number in the table, and the node of a number (a folder's open handle keeps it).
    std::uint32_t index(const Node& n) const { return static_cast<std::uint32_t>(&n - nodes_.data()); }
    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    // A folder's child number k.
    const Node& child(const Node& dir, std::uint32_t k) const { return nodes_[kids_[dir.first + k]]; }
    std::size_t size() const { return nodes_.size(); }
    std::size_t folders() const { return folders_; }

private:
    std::uint32_t lookup(std::string_view path) const; // kNone when absent
    void insert(std::uint32_t node);
    void place(std::uint32_t node);
    void grow();
    std::uint32_t folder(std::string_view path, std::uint32_t entries);

    std::vector<Node> nodes_;
    std::vector<std::uint64_t> slots_; // open addressing over nodes_: a hash's high half and a node's number
    std::vector<std::uint32_t> kids_;  // every folder's children, folder after folder
    std::size_t folders_ = 0;
};

} // namespace mount
