// X: every entry of an archive as stored, below a directory, with the manifest that B builds the archive
// from again. It reports on standard error, one line a fault, and gives the exit code of the native commands
// (0 done, 1 failed).
#pragma once

#include "writer/plan_read.h"

class CVeskFiles;

namespace unpack {

// Decides which entries X takes, from the current entry (FileRec); null takes every entry.
using Select = plan::Select;

// X on an open archive: every selected entry below `dir` (made as needed), and dir/manifest.tsv.
// `archive` is the path as typed, for the reports.
int unpack(CVeskFiles& v, const char* archive, const char* dir, const Select& select);

} // namespace unpack
