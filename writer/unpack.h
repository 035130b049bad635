// X: every entry of an archive as stored, below a directory, with the manifest that B builds the archive
// from again. It reports on standard error, one line a fault, and gives the exit code of the native commands
// (0 done, 1 failed).
#pragma once

#include "content/picture.h"
#include "writer/plan_read.h"

class CVeskFiles;

namespace unpack {

// Decides which entries X takes, from the current entry (FileRec); null takes every entry.
using Select = plan::Select;

// Asked once every entry is written, before the manifest: false when the run has failed already (a name
// matched nothing), and then no manifest is written.
using Finished = std::function<bool()>;

// X on an open archive: every selected entry below `dir` (made as needed), then dir/manifest.tsv, written
// only when every entry was (an earlier X's is removed first). `archive` is the path as typed, for the
// reports.
struct Options {
    bool tree = false; // a Doom WAD's maps and namespaces as folders (other formats: their names' own tree)
    bool convert = false; // pictures, sounds and music as PNG, WAV and MIDI files
    // The palette pictures are converted in where the archive has none of its own; null: the built-in one.
    const content::Palette* palette = nullptr;
};
int unpack(CVeskFiles& v, const char* archive, const char* dir, const Select& select,
           const Finished& finished = {}, Options options = {});

} // namespace unpack
