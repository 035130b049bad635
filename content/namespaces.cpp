/*
 * Places each entry of a WAD directory from the names alone, in one forward pass. The scan carries
 * the open namespace from entry to entry; at each it looks first for a map, which take_map marks
 * and skips as a block, then for a marker in the table, and otherwise files the entry under what
 * is open. Namespaces do not nest: a start replaces whatever was open, and a matching end goes
 * back to Global. A map's entries stay Global, and the namespace open before it is still open
 * after it.
 */
#include "content/namespaces.h"

#include <algorithm>
#include <array>

namespace content {
namespace {

struct Marker {
    std::string_view name;
    Namespace space;
    bool start;
    bool inner; // F1_START and its kind: within their namespace they open and close nothing
};

constexpr std::array<Marker, 36> kMarkers = {{
    {"S_START", Namespace::Sprites, true, false},   {"S_END", Namespace::Sprites, false, false},
    {"SS_START", Namespace::Sprites, true, false},  {"SS_END", Namespace::Sprites, false, false},
    {"F_START", Namespace::Flats, true, false},     {"F_END", Namespace::Flats, false, false},
    {"FF_START", Namespace::Flats, true, false},    {"FF_END", Namespace::Flats, false, false},
    {"F1_START", Namespace::Flats, true, true},     {"F1_END", Namespace::Flats, false, true},
    {"F2_START", Namespace::Flats, true, true},     {"F2_END", Namespace::Flats, false, true},
    {"F3_START", Namespace::Flats, true, true},     {"F3_END", Namespace::Flats, false, true},
    {"P_START", Namespace::Patches, true, false},   {"P_END", Namespace::Patches, false, false},
    {"PP_START", Namespace::Patches, true, false},  {"PP_END", Namespace::Patches, false, false},
    {"P1_START", Namespace::Patches, true, true},   {"P1_END", Namespace::Patches, false, true},
    {"P2_START", Namespace::Patches, true, true},   {"P2_END", Namespace::Patches, false, true},
    {"P3_START", Namespace::Patches, true, true},   {"P3_END", Namespace::Patches, false, true},
    {"C_START", Namespace::Colormaps, true, false}, {"C_END", Namespace::Colormaps, false, false},
    {"TX_START", Namespace::Textures, true, false}, {"TX_END", Namespace::Textures, false, false},
    {"HI_START", Namespace::Hires, true, false},    {"HI_END", Namespace::Hires, false, false},
    {"A_START", Namespace::Acs, true, false},       {"A_END", Namespace::Acs, false, false},
    {"V_START", Namespace::Voices, true, false},    {"V_END", Namespace::Voices, false, false},
    {"VX_START", Namespace::Voxels, true, false},   {"VX_END", Namespace::Voxels, false, false},
}};

// The lumps of a map in the binary formats (Doom, Hexen) and their GL nodes.
constexpr std::array<std::string_view, 17> kMapLumps = {
    "THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS", "NODES",    "SECTORS", "REJECT",
    "BLOCKMAP", "BEHAVIOR", "SCRIPTS",  "GL_VERT",  "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS"};

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

const Marker* marker_of(std::string_view name) {
    for (const Marker& m : kMarkers)
        if (same(name, m.name)) return &m;
    return nullptr;
}

bool map_lump(std::string_view name) {
    return std::any_of(kMapLumps.begin(), kMapLumps.end(), [&](std::string_view l) { return same(name, l); });
}

// Marks the map whose marker is entry `k`; gives the number of entries after it that belong to it.
std::size_t take_map(std::span<const std::string_view> names, std::size_t k, std::vector<Placement>& out) {
    std::size_t n = k + 1;
    // A TEXTMAP map takes every name up to ENDMAP, known or not; without an ENDMAP it runs to the
    // end of the directory.
    if (n < names.size() && same(names[n], "TEXTMAP")) {
        while (n < names.size() && !same(names[n], "ENDMAP")) ++n;
        if (n < names.size()) ++n; // ENDMAP itself
    } else {
        while (n < names.size() && map_lump(names[n])) ++n;
    }
    out[k].marker = true;
    for (std::size_t j = k; j < n; ++j) out[j].map = static_cast<std::uint32_t>(k);
    // The caller adds this to its index and the loop's own step does the rest: a marker at 5 with
    // ten lumps at 6 to 15 gives 10, so the scan resumes at 16.
    return n - k - 1;
}

} // namespace

void scan_namespaces(std::span<const std::string_view> names, std::vector<Placement>& out) {
    out.assign(names.size(), Placement{});
    Namespace space = Namespace::Global;
    bool opened_by_inner = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const bool next_is_map =
            k + 1 < names.size() &&
            (same(names[k + 1], "THINGS") || same(names[k + 1], "TEXTMAP") || same(names[k + 1], "GL_VERT"));
        // A namespace marker keeps its meaning even with THINGS right after it; without this test
        // S_END could be taken for a map.
        if (next_is_map && marker_of(names[k]) == nullptr) {
            k += take_map(names, k, out);
            continue;
        }
        const Marker* m = marker_of(names[k]);
        if (m == nullptr) {
            out[k].space = space;
            continue;
        }
        out[k].marker = true;
        out[k].space = m->space;
        // Between F_START and F_END, F1_START and F1_END change nothing. Where F1_START itself
        // opened Flats, with no F_START around it, an inner end has to close it, so that case goes
        // on below.
        if (m->inner && space == m->space && !(opened_by_inner && !m->start)) continue;
        if (m->start) {
            space = m->space;
            opened_by_inner = m->inner;
        } else if (space == m->space) {
            // An end for another namespace closes nothing: after S_START, F_END leaves Sprites
            // open. Only the namespace is compared, so SS_END closes what S_START opened.
            space = Namespace::Global;
        }
    }
}

std::span<const std::string_view> map_lumps() { return kMapLumps; }

bool is_namespace_marker(std::string_view name) { return marker_of(name) != nullptr; }

std::string_view namespace_name(Namespace space) {
    static constexpr std::array<std::string_view, 10> kNames = {
        "", "sprites", "flats", "patches", "colormaps", "textures", "hires", "acs", "voices", "voxels"};
    // Indexed by the enum's value, so kNames must keep the order of Namespace.
    return kNames[static_cast<std::size_t>(space)];
}

} // namespace content
