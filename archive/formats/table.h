// The format table: one row per format, indexed by its veskftypes value, which is also the exit code of C
// and never moves; and apart from it the order in which detection asks the rows, which carries meaning of
// its own. These are the two places where the formats are listed.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "archive/formats/format.h"

namespace formats {

// Each row is defined in its format's file.
extern const Format lgp_format, pak_format, wad2_format, iwad_format, pwad_format, grp_format, lbx_format,
    vol_format, wtn_format, dune2_format, moor3_format, swine_format, roll_format, wad3_format, dk_format,
    lbxmoo_format, moorw_format, moorxxl_format, moorjnr_format, pvol_format, dvol_format;

// By number: a new format takes the next number, at the end.
// fuzz/CMakeLists.txt reads the fuzz targets from this table: keep one "&name_format" per row.
// Sized by its rows, so that a veskftypes value without its row (or a row too many) fails to build.
// clang-format off
inline constexpr auto kFormats = std::to_array<const Format*>({
    &lgp_format, &pak_format,  &wad2_format,  &iwad_format,  &pwad_format,  &grp_format, &lbx_format,
    &vol_format, &wtn_format,  &dune2_format, &moor3_format, &swine_format, &roll_format,
    &wad3_format, &dk_format,
    &lbxmoo_format, &moorw_format, &moorxxl_format, &moorjnr_format, &pvol_format, &dvol_format,
});
// clang-format on
static_assert(kFormats.size() == CVeskFiles::veskftypes_count, "one row per format");

// The detection order. Every row's test runs, in this order, and the last that matches decides; a test
// also sees what matched before it. A new format takes its place in the group that says why it stands there.
inline constexpr auto kDetectionOrder = std::to_array<CVeskFiles::veskftypes>({
    // Signatures at the start of the head. They exclude one another, so their order among themselves does
    // not matter.
    CVeskFiles::veskftype_lgp,
    CVeskFiles::veskftype_pak,
    // The 72-byte PAK shares the Quake PAK's "PACK" and takes over its verdict only where the directory
    // reads soundly as 72-byte entries and not as 64-byte ones (dk.cpp); the extensions below beat it as
    // they beat the Quake PAK.
    CVeskFiles::veskftype_dk,
    CVeskFiles::veskftype_wad2,
    CVeskFiles::veskftype_wad3,
    CVeskFiles::veskftype_iwad,
    CVeskFiles::veskftype_pwad,
    CVeskFiles::veskftype_grp,
    // Extensions that beat the signatures above: a .lbx or .vol file is LBX or VOL whatever its head holds.
    CVeskFiles::veskftype_lbx,
    CVeskFiles::veskftype_vol,
    // Later signatures, which beat those extensions: a .vol file with one of these heads is that format.
    CVeskFiles::veskftype_wtn,
    CVeskFiles::veskftype_moor3,
    CVeskFiles::veskftype_swine,
    CVeskFiles::veskftype_lbxmoo, // also sees whether LBX (Gainax) matched
    CVeskFiles::veskftype_moorw,
    CVeskFiles::veskftype_moorxxl,
    CVeskFiles::veskftype_moorjnr,
    CVeskFiles::veskftype_pvol,
    CVeskFiles::veskftype_dvol,
    // Dune 2 has no signature: its test runs only on a .pak file that nothing above has matched. (It
    // once stood between WTN and DAT; either way the signatures after WTN prevail over it.)
    CVeskFiles::veskftype_dune2,
    // RollCage last: an .idx file with its data file beside it and a size of whole entries is RollCage,
    // whatever matched before.
    CVeskFiles::veskftype_roll,
});

// Each format stands exactly once in the detection order.
constexpr bool is_permutation_of_formats(std::span<const CVeskFiles::veskftypes> order) {
    if (order.size() != kFormats.size()) return false;
    std::array<bool, kFormats.size()> seen{};
    for (const CVeskFiles::veskftypes type : order) {
        if (type < 0 || static_cast<std::size_t>(type) >= seen.size()) return false;
        if (seen[static_cast<std::size_t>(type)]) return false;
        seen[static_cast<std::size_t>(type)] = true;
    }
    return true;
}
static_assert(is_permutation_of_formats(kDetectionOrder), "every format once in the detection order");

// The row of a recognised format; null for veskftype_unknown and anything else out of range.
inline const Format* format_of(int type) {
    return type >= 0 && type < CVeskFiles::veskftypes_count ? kFormats[static_cast<std::size_t>(type)]
                                                            : nullptr;
}

} // namespace formats
