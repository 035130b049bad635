// MUS, the DMX music format, to a standard MIDI file (format 0, one track, 70 ticks a quarter at 500000 us
// a quarter: MUS's 140 ticks a second). MUS channels 0-8 keep their number, 9-14 become 10-15, and 15, MUS's
// percussion, becomes MIDI's 9.
#pragma once

#include <cstdint>
#include <vector>

#include "content/bytes.h"

namespace content {

// The MIDI file of `mus`; false when it is not a sound MUS (its header, an event cut short, an event of no
// known type, a delay too long for MIDI).
bool mus_to_midi(Bytes mus, std::vector<std::uint8_t>& out);

} // namespace content
