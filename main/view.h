// The full-screen view of one entry: its bytes in hex, its text, or what its bytes hold (a picture, a
// sound, the lumps of a map).
#pragma once

#include <cstdint>

#include "main/browser.h"

namespace view {

// Shows the entry of the page buffer, numbered from 1, until the user goes back to the list. Leaves the
// screen cleared; the caller draws the list again.
void show(const browser::s_PageData& entry, std::uint32_t number);

} // namespace view
