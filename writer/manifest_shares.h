// The shares a manifest names: share=N is the entry that bears number N, followed to the one that owns the
// bytes.
#pragma once

#include <cstddef>

#include "plan/plan.h"

namespace manifest {

// Each entry's `share` holds, as read, the number its share= named (0: none); it becomes the index of the
// entry that owns those bytes, or -1. A chain ends at an entry that shares nothing; one that names a number
// no entry bears (an entry removed from the manifest), or that runs into a loop (written by hand), keeps
// bytes of its own. False when two entries bear one number: `twice` is the later of them.
bool resolve_shares(plan::Plan& p, std::size_t& twice);

} // namespace manifest
