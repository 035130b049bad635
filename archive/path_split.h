// A host path split at its last slash into its folder and its last level: the one split every layer uses,
// so that "name", "/name" and "dir/name" mean the same folder wherever a path is opened, made or shown.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace paths {

// Where the path's last level begins: just after its last slash, or at its start.
constexpr std::size_t last_level_at(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The last level: what follows the last slash ("" for a path that ends in one).
constexpr std::string_view last_level(std::string_view path) { return path.substr(last_level_at(path)); }

// What comes before the last slash; "" where there is none (and for a level just below the root).
constexpr std::string_view folder_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The folder to open the last level in: "." where the path has no slash, "/" for a level below the root.
constexpr std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// folder_of(path) into `dir`, with a zero byte after it; false where it does not fit.
inline bool folder_into(std::string_view path, std::span<char> dir) {
    const std::string_view folder = folder_of(path);
    if (folder.size() >= dir.size()) return false;
    std::memcpy(dir.data(), folder.data(), folder.size());
    dir[folder.size()] = '\0';
    return true;
}

} // namespace paths
