// The shares a manifest names: share=N is the entry that bears number N, followed to the one that owns the
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan/plan.h"

namespace manifest {

// `named` holds for each entry the number its share= named (0: none); its `share` becomes the index of
// the entry that owns those bytes, or -1. A chain ends at an entry that shares nothing; one that names a number
// no entry bears (an entry removed from the manifest), or that runs into a loop (written by hand), keeps
// bytes of its own. False when two entries bear one number: `twice` is the later of them.
bool resolve_shares(plan::Plan& p, const std::vector<std::uint32_t>& named, std::size_t& twice);

} // namespace manifest
