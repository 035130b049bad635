// B of a folder laid out as modders lay out a Doom WAD: map folders, namespace folders, lumps at the root.
#pragma once

#include <string>

#include "plan/plan.h"
#include "writer/plan_check.h"

namespace pack {

// The plan of the folder `dir` (open) as a Doom WAD in the engines' order: the root's lumps in name
// order, then each map folder as its marker and its lumps (THINGS first ...), then each namespace folder
// (sprites/, flats/, ...) as its markers with its lumps in name order between. A file's extension (.lmp,
// .bin, .raw, .txt) is no part of its lump's name, and names are upper-cased. `pwad` picks the markers a
// PWAD takes (SS_START ...). Names beginning with a dot are passed over, and standard error says how
// many. False with the refusal, naming the file or folder below `where` (the folder as the user named it).
bool plan_wad_folder(const std::string& where, int dir, const plan::Targets& skip, bool pwad, plan::Plan& p,
                     plan::Refusal& r);

} // namespace pack
