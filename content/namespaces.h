// Where each entry of a Doom WAD lies: between which markers (S_START and S_END, F_START and F_END, ...),
// or in which map (a marker entry followed by its THINGS, LINEDEFS, ... or by TEXTMAP up to ENDMAP). The
// content layer decides kinds from it; a tree of folders by namespace and map can be laid out from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace content {

enum class Namespace : std::uint8_t {
    Global,    // outside every pair of markers
    Sprites,   // S_START / S_END, SS_START / SS_END
    Flats,     // F_START / F_END, FF_START / FF_END (and F1-F3 within)
    Patches,   // P_START / P_END, PP_START / PP_END (and P1-P3 within)
    Colormaps, // C_START / C_END
    Textures,  // TX_START / TX_END
    Hires,     // HI_START / HI_END
    Acs,       // A_START / A_END
    Voices,    // V_START / V_END
    Voxels,    // VX_START / VX_END
};

inline constexpr std::uint32_t kNoMap = 0xFFFFFFFF;

struct Placement {
    Namespace space = Namespace::Global;
    bool marker = false;        // the entry is a namespace's start or end marker, or a map's marker
    std::uint32_t map = kNoMap; // the map's marker entry (its own number for the marker itself)
};

// One placement per name, in directory order; `out` is replaced. Names are compared without regard to case.
void scan_namespaces(std::span<const std::string_view> names, std::vector<Placement>& out);

// The lumps of a map in the binary formats, in the order the engines read them (THINGS first), then the
// GL nodes' lumps.
std::span<const std::string_view> map_lumps();

// Whether `name` is a namespace's start or end marker (S_START, FF_END, P1_START ...), in any case.
bool is_namespace_marker(std::string_view name);

// The lowercase folder name of a namespace ("sprites", "flats", ...); "" for Global.
std::string_view namespace_name(Namespace space);

} // namespace content
