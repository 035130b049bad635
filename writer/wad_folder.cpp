// B of a folder as a Doom WAD. The engines find a map's lumps by their place after its marker, and the
// lumps of a namespace by its markers; everything else by its name, so the root's order is free.
#include "writer/wad_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/stream.h"
#include "console/plain.h"
#include "content/namespaces.h"
#include "writer/lump_forms.h"
#include "writer/pack.h"

namespace pack {
namespace {

using content::Namespace;

constexpr std::size_t kSpaces = 10;
constexpr std::size_t kWadName = 8;

// The markers of each namespace, in the order of content::Namespace: an IWAD's and a PWAD's.
struct Markers {
    std::string_view start, end, pwad_start, pwad_end;
};
constexpr std::array<Markers, kSpaces> kMarkers = {{
    {},
    {"S_START", "S_END", "SS_START", "SS_END"},
    {"F_START", "F_END", "FF_START", "FF_END"},
    {"P_START", "P_END", "PP_START", "PP_END"},
    {"C_START", "C_END", "C_START", "C_END"},
    {"TX_START", "TX_END", "TX_START", "TX_END"},
    {"HI_START", "HI_END", "HI_START", "HI_END"},
    {"A_START", "A_END", "A_START", "A_END"},
    {"V_START", "V_END", "V_START", "V_END"},
    {"VX_START", "VX_END", "VX_START", "VX_END"},
}};

// The lumps a binary map cannot do without: an engine crashes on a map that lacks one.
constexpr std::array<std::string_view, 5> kNeeded = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};

// A file or folder of one level, and the lump it gives.
struct Item {
    std::string_view file; // its name on disk
    std::string_view lump; // upper-cased, without its extension
    std::string_view path; // below the folder being built
    bool folder = false;
    Form form = Form::Stored;
};

// The lump name a file's name gives: its known extension dropped, in code page 437, upper-cased.
bool lump_name(std::string_view file, bool folder, std::string& name, Form& form) {
    form = folder ? Form::Stored : drop_extension(file);
    if (!cp437_name(file, name)) return false;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return true;
}

struct Walker {
    int base;
    const plan::Targets& skip;
    plan::Plan& p;
    std::size_t& dotted;
    plan::Refusal& r;
    std::string name, path;

    // The items of the level `rel` ("" for the root), by lump name; a name too long or given twice is
    // refused, naming the files.
    bool level(std::string_view rel, std::vector<Item>& items) {
        items.clear();
        const int fd = retry_openat(base, rel.empty() ? "." : std::string(rel).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (listing == nullptr) {
            if (fd >= 0) ::close(fd);
            return r.refuse(rel.empty() ? "." : rel, std::strerror(errno));
        }
        bool ok = true;
        while (const dirent* d = ::readdir(listing)) {
            if (d->d_name[0] == '.') {
                dotted += std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0 ? 1 : 0;
                continue;
            }
            struct stat st {};
            if (::fstatat(::dirfd(listing), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (skip.is(st) != nullptr) continue;
            ok = ok && add_item(rel, d->d_name, S_ISDIR(st.st_mode), items);
        }
        ::closedir(listing);
        if (!ok) return false;
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.lump < b.lump; });
        for (std::size_t k = 1; k < items.size(); ++k)
            if (items[k].lump == items[k - 1].lump && !items[k].folder && !items[k - 1].folder)
                return r.refuse(items[k].path, std::string("gives the lump ") + items[k].lump.data() +
                                                   " as " + items[k - 1].path.data() +
                                                   " does: keep one (without a manifest B cannot tell "
                                                   "which is meant)");
        return true;
    }

    bool add_item(std::string_view rel, const char* file, bool folder, std::vector<Item>& items) {
        path.assign(rel);
        if (!path.empty()) path += '/';
        path += file;
        Item it{p.keep(file), {}, p.keep(path), folder};
        if (!lump_name(file, folder, name, it.form))
            return r.refuse(it.path, "its name holds a character that code page 437 does not have");
        if (!folder && name.size() > kWadName)
            return r.refuse(it.path, "gives the lump name " + name + ", " + std::to_string(name.size()) +
                                         " bytes; WAD names take at most 8 (an extension .lmp, .bin, "
                                         ".raw, .txt, .mid, .png or .wav is dropped)");
        it.lump = p.keep(name);
        items.push_back(it);
        return true;
    }

    void add(std::string_view lump, std::string_view path_, content::Kind kind = content::Kind::Data) {
        plan::Entry& e = p.entries.emplace_back();
        // Kept again in the plan's own form of a piece (the items' views are of the walk).
        e.name = p.keep(lump);
        e.path = p.keep(path_);
        encode_fresh(p, e, kind);
    }
};

int map_rank(std::string_view lump) {
    const auto lumps = content::map_lumps();
    const auto at = std::find(lumps.begin(), lumps.end(), lump);
    return at == lumps.end() ? -1 : static_cast<int>(at - lumps.begin());
}

bool is_space(std::string_view folder, std::size_t& space) {
    for (space = 1; space < kSpaces; ++space)
        if (same_text(folder, content::namespace_name(static_cast<Namespace>(space)))) return true;
    return false;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// MAPxx and ExMy: the names under which the engines look a map up without being told of it.
bool map_name(std::string_view lump) {
    return (lump.size() == 5 && lump.starts_with("MAP") && digit(lump[3]) && digit(lump[4])) ||
           (lump.size() == 4 && lump[0] == 'E' && digit(lump[1]) && lump[2] == 'M' && digit(lump[3]));
}

// Why a file outside a map's folder cannot be a lump there: the engines find maps and namespaces by what
// stands around them, so such a lump would end a map, open a map that has no lumps, or unbalance the
// markers B writes; null where it can.
const char* stray(const Item& i) {
    if (map_rank(i.lump) >= 0 || i.lump == "TEXTMAP" || i.lump == "ENDMAP")
        return "a map's lump belongs in its map's folder (MAP01/THINGS): outside it, it would end another "
               "lump's map";
    if (content::is_namespace_marker(i.lump))
        return "is named as a namespace's marker: B writes the markers of each namespace folder (sprites/, "
               "flats/, ...) itself, and one more would unbalance the namespaces the engines read";
    if (map_name(i.lump))
        return "is named as a map, but no map's lumps follow it: an engine that looks the map up would find "
               "it and read the lumps after it as the map's; a map is a folder (MAP01/ holding THINGS, ...)";
    return nullptr;
}

using Ranked = std::vector<std::pair<int, const Item*>>;

// A binary map has every lump an engine cannot do without; a folder of GL nodes' lumps alone needs none.
bool has_needed(Walker& w, const Item& folder, const Ranked& lumps) {
    const bool gl = !lumps.empty() && std::all_of(lumps.begin(), lumps.end(), [](const auto& l) {
        return l.second->lump.starts_with("GL_");
    });
    for (const std::string_view need : kNeeded) {
        if (gl) break;
        if (std::none_of(lumps.begin(), lumps.end(), [&](const auto& l) { return l.second->lump == need; }))
            return w.r.refuse(folder.path, "the map has no " + std::string(need) +
                                               ", without which an engine crashes on it");
    }
    return true;
}

// A map folder: its marker (the bytes of the file of its own name, or none), then its lumps, TEXTMAP
// first and ENDMAP last in the text form, else in the engines' order.
bool add_map(Walker& w, const Item& folder, const std::vector<Item>& items) {
    if (folder.lump.size() > kWadName)
        return w.r.refuse(folder.path, "a map's marker takes the folder's name, " + std::string(folder.lump) +
                                           ", past the 8 bytes of WAD names");
    std::string_view marker;
    Ranked lumps;
    const bool text =
        std::any_of(items.begin(), items.end(), [](const Item& i) { return i.lump == "TEXTMAP"; });
    bool ended = false;
    for (const Item& i : items) {
        if (i.folder) return w.r.refuse(i.path, "a folder within a map has no place in a WAD");
        if (i.form != Form::Stored)
            return w.r.refuse(i.path, "a map's lumps are stored as they are, never encoded from a PNG or "
                                      "a WAV file");
        if (i.lump == folder.lump) {
            marker = i.path;
            continue;
        }
        ended = ended || i.lump == "ENDMAP";
        const int rank = text ? (i.lump == "TEXTMAP"  ? -1
                                 : i.lump == "ENDMAP" ? 1 << 20
                                                      : 0)
                              : map_rank(i.lump);
        if (!text && rank < 0)
            return w.r.refuse(i.path, std::string(i.lump) +
                                          " is no lump of a map (man tovrak lists them): the engines stop "
                                          "reading the map before it");
        lumps.emplace_back(rank, &i);
    }
    if (!text && !has_needed(w, folder, lumps)) return false;
    std::stable_sort(lumps.begin(), lumps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    w.add(folder.lump, marker);
    for (const auto& l : lumps) w.add(l.second->lump, l.second->path);
    if (text && !ended) w.add("ENDMAP", {});
    return true;
}

bool add_space(Walker& w, const Item& folder, std::size_t space, bool pwad, std::vector<Item>& items) {
    if (!w.level(folder.path, items)) return false;
    if (items.empty()) return true;
    const Markers& m = kMarkers[space];
    w.add(pwad ? m.pwad_start : m.start, {});
    for (const Item& i : items) {
        if (i.folder) return w.r.refuse(i.path, "a folder within a namespace has no place in a WAD");
        if (const char* why = stray(i)) return w.r.refuse(i.path, why);
        w.add(i.lump, i.path, doom_kind(i.form, static_cast<Namespace>(space), i.lump));
    }
    w.add(pwad ? m.pwad_end : m.end, {});
    return true;
}

// Whether a root file gives the lump a folder beside it gives as its map's marker.
bool map_folder(const std::vector<Item>& root, const Item& file) {
    std::size_t space = 0;
    return std::any_of(root.begin(), root.end(), [&](const Item& i) {
        return i.folder && i.lump == file.lump && !is_space(i.file, space);
    });
}

constexpr const char* kFolders =
    "is neither a map nor a namespace: in a WAD a folder is a map (its lumps THINGS, LINEDEFS, ... or "
    "TEXTMAP) or one of sprites/, flats/, patches/, textures/, colormaps/, acs/, voices/, voxels/, hires/";

} // namespace

namespace {

bool plan_folder(int dir, const plan::Targets& skip, bool pwad, plan::Plan& p, std::size_t& dotted,
                 plan::Refusal& r) {
    Walker w{dir, skip, p, dotted, r, {}, {}};
    std::vector<Item> root, inner;
    if (!w.level("", root)) return false;
    std::array<const Item*, kSpaces> spaces{};
    std::vector<const Item*> maps;
    for (const Item& i : root) {
        std::size_t space = 0;
        if (i.folder && is_space(i.file, space)) {
            spaces[space] = &i;
        } else if (i.folder) {
            maps.push_back(&i);
        } else if (map_folder(root, i)) {
            std::string why = "gives the lump ";
            why.append(i.lump).append(", which the map folder beside it gives as its marker; a marker's ");
            why.append("bytes go in its folder, as ").append(i.lump).append("/").append(i.lump);
            return r.refuse(i.path, why);
        } else if (const char* why = stray(i)) {
            return r.refuse(i.path, why);
        } else {
            w.add(i.lump, i.path, doom_kind(i.form, Namespace::Global, i.lump));
        }
    }
    for (const Item* m : maps) {
        if (!w.level(m->path, inner)) return false;
        const bool a_map = std::any_of(inner.begin(), inner.end(), [&](const Item& i) {
            return map_rank(i.lump) >= 0 || i.lump == "TEXTMAP" || i.lump == m->lump;
        });
        if (!a_map) return r.refuse(m->path, kFolders);
        if (!add_map(w, *m, inner)) return false;
    }
    for (std::size_t k = 1; k < kSpaces; ++k)
        if (spaces[k] != nullptr && !add_space(w, *spaces[k], k, pwad, inner)) return false;
    return true;
}

} // namespace

bool plan_wad_folder(const std::string& where, int dir, const plan::Targets& skip, bool pwad, plan::Plan& p,
                     plan::Refusal& r) {
    std::size_t dotted = 0;
    if (!plan_folder(dir, skip, pwad, p, dotted, r)) {
        r.where = where + "/" + r.where;
        return false;
    }
    if (dotted != 0)
        con::plain::error_line("%s: %zu name%s beginning with a dot %s passed over", where.c_str(), dotted,
                               dotted == 1 ? "" : "s", dotted == 1 ? "was" : "were");
    return true;
}

} // namespace pack
