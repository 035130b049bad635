// B of a plain directory: its files as entries named by their paths.
#pragma once

#include <string>

#include "plan/plan.h"
#include "writer/plan_check.h"

namespace pack {

// The plan of the directory `folder` (open as `dir`): its files as entries named by their paths, levels
// joined as the format joins them, in the format that `format` (a word) or else the archive's extension
// names; a Doom WAD's as a folder of maps and namespaces. The archive being built is not among them.
bool plan_directory(const char* archive, const std::string& folder, const std::string& format, int dir,
                    const plan::Targets& targets, plan::Plan& p, const plan::Rules*& rules, plan::Refusal& r);

} // namespace pack
