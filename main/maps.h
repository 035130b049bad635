// The maps of a Doom WAD for the commands that name one: X DIR MAP03 unpacks the map, D MAP03 deletes it.
#pragma once

#include <cstdint>
#include <vector>

class CVeskFiles;

namespace plain_commands::detail {

// For a Doom IWAD or PWAD, the map marker (its index) each entry belongs to, or content::kNoMap; empty for
// other formats. The entries are read from the first.
std::vector<std::uint32_t> map_of_entries(CVeskFiles& v);

// Adds to `found` every entry of each map whose marker it holds (in the order of the directory after
// it); gives how many entries were added.
std::size_t add_map_lumps(const std::vector<std::uint32_t>& map_of, std::vector<std::uint32_t>& found);

} // namespace plain_commands::detail
