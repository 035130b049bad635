// The paths X gives: names that can be paths stay as they are, the rest get made-up ones, compared
// without regard to case.
#include "archive/unpack_paths.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_set>

#include "archive/manifest.h"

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

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The paths given so far, compared without regard to case (a case-blind file system would merge them), and
// the directories they need.
class Paths {
public:
    Paths() { files_.insert(manifest::kFileName); }

    bool free(const std::string& path) const {
        const std::string key = lower(path);
        if (files_.count(key) != 0 || dirs_.count(key) != 0) return false;
        for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
            if (files_.count(key.substr(0, at)) != 0) return false;
        return true;
    }
    void take(const std::string& path) {
        const std::string key = lower(path);
        files_.insert(key);
        for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
            dirs_.insert(key.substr(0, at));
    }

private:
    std::unordered_set<std::string> files_, dirs_;
};

// The path that X makes up for entry `number` (from 1): the name as L shows it on one level (separators,
// ':' and leading dots as '_'), with "~N" before its extension.
std::string made_up(std::string_view shown, std::uint64_t number, const Paths& taken) {
    std::string base(shown.substr(0, 200));
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
    for (char& c : base)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    for (char& c : base) {
        if (c != '.') break;
        c = '_';
    }
    const std::size_t dot = base.rfind('.');
    const std::string tag = "~" + std::to_string(number);
    std::string path =
        dot == std::string::npos || dot == 0 ? base + tag : base.substr(0, dot) + tag + base.substr(dot);
    while (!taken.free(path))
        path.insert(dot == std::string::npos || dot == 0 ? path.size() : path.rfind('.'), tag);
    return path;
}

} // namespace

void assign_paths(plan::Plan& p, const std::vector<std::string>& shown) {
    Paths taken;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        std::string path = shown[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!can_be_path(p.entries[i].name, shown[i]) || !taken.free(path))
            path = made_up(shown[i], i + 1, taken);
        taken.take(path);
        p.entries[i].path = std::move(path);
    }
    for (plan::Gap& g : p.gaps) {
        if (g.size <= kInlineGap) continue;
        std::string path = "gap~" + std::to_string(g.at);
        while (!taken.free(path)) path += "~";
        taken.take(path);
        g.path = std::move(path);
    }
}

} // namespace unpack
