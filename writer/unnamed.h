// After a build from a manifest: the files below its directory that the manifest does not name, which a
// user who added them there may have expected in the archive.
#pragma once

#include <string>

#include "plan/plan.h"

namespace pack {

// Tells on standard error how many files below `dir` (opened as `dir_fd`) the plan names neither as an
// entry's file nor as a gap's, with the first few by name. Names that begin with a dot, files and
// directories alike, are passed over (and not looked into), as are the manifest itself and the archive
// and data file just written.
void tell_unnamed(int dir_fd, const std::string& dir, const std::string& manifest, const plan::Plan& p,
                  const char* archive, const char* data);

} // namespace pack
