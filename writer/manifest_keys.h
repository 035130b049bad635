// The words a manifest is written in, each spelled once: its reader, its writer and the test that holds the
// manual to them take them from here. A format's own fields are named by its field specs instead.
#pragma once

#include <array>
#include <string_view>

namespace manifest::keys {

// The first word of a line.
inline constexpr std::string_view kFormat = "format";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kGap = "gap";
inline constexpr std::string_view kEntry = "entry";

// The second word of an archive line, before the formats' own.
inline constexpr std::string_view kSize = "size";
inline constexpr std::string_view kCount = "count";
inline constexpr std::string_view kDirectory = "directory";
inline constexpr std::string_view kPalette = "palette";
inline constexpr std::array kArchiveKeys = {kSize, kCount, kDirectory, kPalette};

// How a gap line gives its bytes.
inline constexpr std::string_view kHex = "hex";
inline constexpr std::string_view kFile = "file";

// An entry line's KEY=VALUE fields, before the formats' own.
inline constexpr std::string_view kShare = "share";
inline constexpr std::string_view kSum = "sum";
inline constexpr std::string_view kConvert = "convert";
inline constexpr std::string_view kHeld = "held";
inline constexpr std::array kEntryKeys = {kShare, kSum, kConvert, kHeld};

} // namespace manifest::keys
