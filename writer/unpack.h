// Unpacking and building whole archives: X writes every entry as stored below a directory with a manifest,
// B builds an archive from a manifest (or a plain directory). Both report on standard error, one line a
// fault, and give the exit code of the native commands (0 done, 1 failed).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "plan/plan.h"

struct stat;

class CVeskFiles;

namespace unpack {

// Decides which entries X takes, from the current entry (FileRec); null takes every entry.
using Select = std::function<bool(const CVeskFiles&)>;

// X on an open archive: every selected entry below `dir` (made as needed), and dir/manifest.tsv.
// `archive` is the path as typed, for the reports.
int unpack(CVeskFiles& v, const char* archive, const char* dir, const Select& select);

// Reads the open archive into a plan: every entry's stored name, fields, offset and size, the entries that
// share their bytes, the archive-level fields and the gaps (their bytes held, or, for long ones, in_archive);
// every entry's bytes come from the archive (for a format that keeps its data apart: its data file). False when an entry cannot be read (`why` names it) or the format has no writer.
// With Gaps::Later the gaps are left out, for find_gaps to find between what the archive held as read
// (Plan::known), when they are needed.
enum class Gaps { Read, Later };
bool read_plan(CVeskFiles& v, plan::Plan& p, std::string& why, Gaps gaps = Gaps::Read);
// The places of those gaps, their bytes left in the archive (an edit that copies the archive whole needs
// no more); false with `why` when the archive's data cannot be opened.
bool find_gaps(CVeskFiles& v, plan::Plan& p, std::string& why);

// B: builds `archive` from `source`, a manifest or a directory.
int build(const char* archive, const char* source);

// Text as typed (UTF-8) as a stored name: its characters in code page 437; false when one has no place
// there.
bool cp437_name(std::string_view text, std::string& name);

// The names of the format words B takes, for the usage text: "pwad, iwad, ...".
std::string written_formats();

// What the files under the target's names must still be when the new ones take their place (an edit:
// the archive as it was read); null: anything.
struct Unchanged {
    const struct stat* index = nullptr;
    const struct stat* data = nullptr;
};

// Writes the laid-out plan as the archive `target` through the one archive writer. Entries From::File
// are read below `base` (a directory descriptor), From::Archive (and gaps in_archive) from `archive_fd`;
// `data_target` is the second file of a format that keeps its data apart (null for the others). False
// with `why` set; nothing under either name has changed then.
bool write_plan(const plan::Plan& p, const plan::Rules& rules, int base, int archive_fd, const char* target,
                const char* data_target, std::string& why, const Unchanged& unchanged = {});

} // namespace unpack
