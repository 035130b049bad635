// The paths X gives entries below its directory: the name as L shows it where that can be a path of its
// own, else one made up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "archive/veskfs.h"
#include "plan/plan.h"
#include "writer/plan_read.h"

namespace unpack {

inline constexpr std::size_t kInlineGap = 256; // longer gaps go into a file of their own

// Gives every entry its path from the names as L shows them (`shown`, one per entry), and every gap too
// long to be written inline the file it goes into.
void assign_paths(plan::Plan& p, const plan::Shown& shown);

// The same in the tree form of a Doom WAD: every map a folder of its lumps, every namespace of markers the
// folder of its name (sprites/, flats/, ...), the rest at the root. A marker that holds no bytes gets no
// path (empty): no file is written for it. Gives the namespaces left at the root because their markers do
// not pair up ("sprites, flats"), or "".
std::string assign_tree_paths(plan::Plan& p, const plan::Shown& shown);

// Whether the tree form applies to archives of format `word` (a Doom WAD's); others keep the flat paths.
bool has_tree(const char* word);

// Why an entry's file `name` in the directory `at` (-1: its directory could not be made) was not written:
// the system's reason for `err`, or that the output refused to write over the archive being unpacked.
const char* write_failure(const CVeskFiles& v, int at, const char* name, int err);

} // namespace unpack
