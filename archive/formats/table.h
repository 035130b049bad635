// The format table: one row per format, indexed by its veskftypes value. The order is the detection order,
// since a later match overrides an earlier one, and the one place where the formats are listed.
#pragma once

#include <array>

#include "archive/formats/format.h"

namespace formats {

// Each row is defined in its format's file.
extern const Format lgp_format, pak_format, wad2_format, iwad_format, pwad_format, grp_format, lbx_format,
    vol_format, wtn_format, dune2_format, moor3_format, swine_format, roll_format, lbxmoo_format,
    moorw_format, moorxxl_format, moorjnr_format, pvol_format, dvol_format;

// fuzz/CMakeLists.txt reads the fuzz targets from this table: keep one "&name_format" per row.
// Sized by its rows, so that a veskftypes value without its row (or a row too many) fails to build.
// clang-format off
inline constexpr auto kFormats = std::to_array<const Format*>({
    &lgp_format, &pak_format,  &wad2_format,  &iwad_format,  &pwad_format,  &grp_format, &lbx_format,
    &vol_format, &wtn_format,  &dune2_format, &moor3_format, &swine_format, &roll_format,
    &lbxmoo_format, &moorw_format, &moorxxl_format, &moorjnr_format, &pvol_format, &dvol_format,
});
// clang-format on
static_assert(kFormats.size() == CVeskFiles::veskftypes_count, "one row per format");

// The row of a recognised format; null for veskftype_unknown and anything else out of range.
inline const Format* format_of(int type) {
    return type >= 0 && type < CVeskFiles::veskftypes_count ? kFormats[static_cast<std::size_t>(type)]
                                                            : nullptr;
}

} // namespace formats
