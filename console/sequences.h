// The escape sequences of the terminal renderer (render.cpp lists them all with their use).
#pragma once

#include <string_view>

namespace con::seq {

// The terminal's alternate screen, cleared, with the cursor at the top left. A terminal without an alternate
// screen ignores the mode and is only cleared.
inline constexpr std::string_view kEnterView = "\x1b[?1049h\x1b[H\x1b[2J";
// Attributes off, cursor shown, the alternate screen cleared (so that a terminal without one does not keep
// the page), then the user's own screen back with the cursor where it was.
inline constexpr std::string_view kLeaveView = "\x1b[m\x1b[?25h\x1b[H\x1b[2J\x1b[?1049l";
inline constexpr std::string_view kClearView = "\x1b[H\x1b[2J";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr std::string_view kEraseLineEnd = "\x1b[K";
inline constexpr std::string_view kReverseOn = "\x1b[7m";
inline constexpr std::string_view kAttributesOff = "\x1b[m";

} // namespace con::seq
