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
#include "writer/path_set.h"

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

void append_number(std::uint64_t n, std::string& out) {
    std::array<char, 24> digits{};
    const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    out.append(digits.data(), r.ptr);
}

} // namespace

void made_up(std::string_view shown, std::uint64_t number, Paths& taken, std::string& path,
             std::string_view folder) {
    std::string_view base = shown.substr(0, 200);
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.remove_suffix(1);
    path.assign(folder);
    const std::size_t from = path.size();
    path.append(base);
    for (std::size_t k = from; k < path.size(); ++k)
        if (path[k] == '\\' || path[k] == '/' || path[k] == ':') path[k] = '_';
    for (std::size_t k = from; k < path.size() && path[k] == '.'; ++k) path[k] = '_';
    const std::size_t dot = path.rfind('.');
    std::array<char, 24> tag{'~'};
    const std::size_t tag_len = static_cast<std::size_t>(
        std::to_chars(tag.data() + 1, tag.data() + tag.size(), number).ptr - tag.data());
    const bool no_ext = dot == std::string::npos || dot <= from;
    path.insert(no_ext ? path.size() : dot, tag.data(), tag_len);
    while (!taken.free(path)) path.insert(no_ext ? path.size() : path.rfind('.'), tag.data(), tag_len);
}

void assign_gap_paths(plan::Plan& p, Paths& taken) {
    std::string path;
    for (plan::Gap& g : p.gaps) {
        if (g.size <= kInlineGap) continue;
        path.assign("gap~");
        append_number(g.at, path);
        while (!taken.free(path)) path += "~";
        taken.take(path);
        g.path = p.keep(path);
    }
}

void assign_paths(plan::Plan& p, const plan::Shown& shown) {
    Paths taken(p.entries.size() + p.gaps.size());
    std::string path;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Text line = shown[i];
        path.assign(line);
        std::replace(path.begin(), path.end(), '\\', '/');
        // The number is L's, also for a subset: a made-up name says which entry it is.
        const std::uint64_t number = p.entries[i].number != 0 ? p.entries[i].number : i + 1;
        if (!can_be_path(p.entries[i].name, line) || !taken.free(path)) made_up(line, number, taken, path);
        taken.take(path);
        // Most paths are the line as shown, which the plan keeps already.
        p.entries[i].path = path == line ? line : p.keep(path);
    }
    assign_gap_paths(p, taken);
}

const char* write_failure(const CVeskFiles& v, int at, const char* name, int err) {
    struct stat st {};
    if (at >= 0 && err == EBUSY && ::fstatat(at, name, &st, 0) == 0 && v.IsArchiveFile(st))
        return "it is the archive being unpacked";
    return std::strerror(err);
}

} // namespace unpack
