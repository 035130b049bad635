// The paths X --tree gives a Doom WAD's entries: a folder per map with its lumps under their own names, a
// folder per namespace of markers, the rest at the root. Markers that hold no bytes get no file: the
// manifest alone records them.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "content/namespaces.h"
#include "writer/path_set.h"
#include "writer/unpack_paths.h"

namespace unpack {
namespace {

using content::Namespace;
using content::Placement;

constexpr std::size_t kSpaces = 10;

bool ends_with(std::string_view name, std::string_view tail) {
    if (name.size() < tail.size()) return false;
    for (std::size_t k = 0; k < tail.size(); ++k) {
        char c = name[name.size() - tail.size() + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != tail[k]) return false;
    }
    return true;
}

// The namespaces whose markers do not pair up (an end with no start, a start inside another namespace, a
// start never ended): their lumps and markers stay at the root as files, since no folder would say where
// they stood.
std::array<bool, kSpaces> unbalanced(const plan::Plan& p, const std::vector<Placement>& at) {
    std::array<bool, kSpaces> bad{};
    auto index = [](Namespace s) { return static_cast<std::size_t>(s); };
    Namespace open = Namespace::Global;
    bool inner_open = false;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (!at[i].marker || at[i].map != content::kNoMap) continue;
        const std::string_view name = p.entries[i].name;
        const bool start = ends_with(name, "_START");
        const bool inner = name.size() > 1 && name[1] >= '1' && name[1] <= '3';
        const Namespace space = at[i].space;
        if (inner) {
            if (open != space || inner_open == start) bad[index(space)] = true;
            inner_open = start;
        } else if (start) {
            if (open != Namespace::Global) bad[index(open)] = bad[index(space)] = true;
            open = space;
        } else {
            if (open != space || inner_open) bad[index(space)] = true;
            open = Namespace::Global;
            inner_open = false;
        }
    }
    if (open != Namespace::Global) bad[index(open)] = true;
    return bad;
}

// Whether the name as L shows it can be one level of a path as it stands ('\' is no separator in a WAD).
bool can_be_level(std::string_view stored, std::string_view shown) {
    if (shown.empty() || shown == "." || shown == ".." || shown.size() > 255) return false;
    if (shown.find('/') != std::string_view::npos) return false;
    for (const char c : stored)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Entry i's path below `folder` (empty, or ending in '/'): its shown name, or one made up there.
void place(plan::Plan& p, std::size_t i, plan::Text shown, std::string_view folder, Paths& taken,
           std::string& path) {
    const plan::Entry& e = p.entries[i];
    path.assign(folder);
    path.append(shown);
    const std::uint64_t number = e.number != 0 ? e.number : i + 1;
    if (!can_be_level(e.name, shown) || !taken.free(path)) made_up(shown, number, taken, path, folder);
    taken.take(path);
    p.entries[i].path = path == shown ? shown : p.keep(path);
}

} // namespace

std::string assign_tree_paths(plan::Plan& p, const plan::Shown& shown) {
    std::vector<std::string_view> names;
    names.reserve(p.entries.size());
    for (const plan::Entry& e : p.entries) names.push_back(e.name);
    std::vector<Placement> at;
    content::scan_namespaces(names, at);
    const std::array<bool, kSpaces> bad = unbalanced(p, at);

    Paths taken(p.entries.size() + p.gaps.size());
    std::string path;
    std::string folder; // the current map's, with its '/'
    std::array<std::string, kSpaces> spaces;
    for (std::size_t k = 1; k < kSpaces; ++k)
        spaces[k] = std::string(content::namespace_name(static_cast<Namespace>(k))) + '/';
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        plan::Entry& e = p.entries[i];
        const Placement& where = at[i];
        const bool good_space = !bad[static_cast<std::size_t>(where.space)];
        if (where.map == i) {
            folder.assign(shown[i]);
            const std::uint64_t number = e.number != 0 ? e.number : i + 1;
            if (!can_be_level(e.name, shown[i]) || !taken.free(folder))
                made_up(shown[i], number, taken, folder);
            taken.take_dir(folder);
            folder += '/';
        }
        if (where.marker && (where.map == i || good_space) && e.size == 0) {
            e.path = {};
            continue;
        }
        if (where.map != content::kNoMap) {
            place(p, i, shown[i], folder, taken, path);
        } else if (!where.marker && where.space != Namespace::Global && good_space) {
            place(p, i, shown[i], spaces[static_cast<std::size_t>(where.space)], taken, path);
        } else {
            place(p, i, shown[i], {}, taken, path);
        }
    }
    assign_gap_paths(p, taken);
    std::string note;
    for (std::size_t k = 1; k < kSpaces; ++k) {
        if (!bad[k]) continue;
        note += note.empty() ? "" : ", ";
        note += content::namespace_name(static_cast<Namespace>(k));
    }
    return note;
}

bool has_tree(const char* word) {
    return word != nullptr && (std::strcmp(word, "pwad") == 0 || std::strcmp(word, "iwad") == 0);
}

} // namespace unpack
