// The paths X gives: names that can be paths stay as they are, the rest get made-up ones, compared
// without regard to case.
#include "writer/unpack_paths.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>

#include "writer/manifest.h"

namespace unpack {
namespace {

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Whether the name, as L shows it, can be a path below the directory as it stands: no empty, "." or ".."
// level, no leading separator, no drive prefix, no control byte, no level too long for the file system.
bool can_be_path(std::string_view stored, std::string_view shown) {
    if (shown.empty() || std::any_of(stored.begin(), stored.end(),
                                     [](char c) { return is_control(static_cast<unsigned char>(c)); }))
        return false;
    if (shown.size() >= 2 && shown[1] == ':') return false;
    if (shown.size() > 1024) return false;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = at;
        while (end < shown.size() && shown[end] != '\\' && shown[end] != '/') ++end;
        const std::string_view level = shown.substr(at, end - at);
        if (level.empty() || level == "." || level == ".." || level.size() > NAME_MAX) return false;
        if (end == shown.size()) return true;
        at = end + 1;
    }
}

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

void lower(std::string_view s, std::string& out) {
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

void append_number(std::uint64_t n, std::string& out) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    out.append(digits.data(), r.ptr);
}

// The path that X makes up for entry `number` (from 1), into `path`: the name as L shows it on one level
// (separators, ':' and leading dots as '_'), with "~N" before its extension.
void made_up(std::string_view shown, std::uint64_t number, Paths& taken, std::string& path) {
    std::string_view base = shown.substr(0, 200);
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.remove_suffix(1);
    path.assign(base);
    for (char& c : path)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    for (char& c : path) {
        if (c != '.') break;
        c = '_';
    }
    const std::size_t dot = path.rfind('.');
    std::array<char, 24> tag{'~'};
    const std::size_t tag_len = static_cast<std::size_t>(
        std::to_chars(tag.data() + 1, tag.data() + tag.size(), number).ptr - tag.data());
    const bool no_ext = dot == std::string::npos || dot == 0;
    path.insert(no_ext ? path.size() : dot, tag.data(), tag_len);
    while (!taken.free(path)) path.insert(no_ext ? path.size() : path.rfind('.'), tag.data(), tag_len);
}

} // namespace

void assign_paths(plan::Plan& p, const std::vector<std::string_view>& shown) {
    Paths taken(p.entries.size() + p.gaps.size());
    std::string path;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const std::string_view line = shown[i];
        path.assign(line);
        std::replace(path.begin(), path.end(), '\\', '/');
        // The number is L's, also for a subset: a made-up name says which entry it is.
        const std::uint64_t number = p.entries[i].number != 0 ? p.entries[i].number : i + 1;
        if (!can_be_path(p.entries[i].name, line) || !taken.free(path)) made_up(line, number, taken, path);
        taken.take(path);
        // Most paths are the line as shown, which the plan keeps already.
        p.entries[i].path = path == line ? line : p.keep(path);
    }
    for (plan::Gap& g : p.gaps) {
        if (g.size <= kInlineGap) continue;
        path.assign("gap~");
        append_number(g.at, path);
        while (!taken.free(path)) path += "~";
        taken.take(path);
        g.path = p.keep(path);
    }
}

const char* write_failure(const CVeskFiles& v, int at, const char* name, int err) {
    struct stat st {};
    if (at >= 0 && err == EBUSY && ::fstatat(at, name, &st, 0) == 0 && v.IsArchiveFile(st))
        return "it is the archive being unpacked";
    return std::strerror(err);
}

} // namespace unpack
