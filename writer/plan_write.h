// Writing a laid-out plan as an archive, through the one commit (writer/commit.h).
#pragma once

#include <string>

#include "plan/plan.h"

struct stat;

namespace plan {

// What the files under the target's names must still be when the new ones take their place (an edit:
// the archive as it was read); null: anything.
struct Unchanged {
    const struct stat* index = nullptr;
    const struct stat* data = nullptr;
};

// Writes the laid-out plan as the archive `target`. Entries From::File are read below `base` (a directory
// descriptor), From::Archive (and gaps in_archive) from `archive_fd`; `data_target` is the second file of a
// format that keeps its data apart (null for the others). False with `why` set; nothing under either name
// has changed then.
bool write(const Plan& p, const Rules& rules, int base, int archive_fd, const char* target,
           const char* data_target, std::string& why, const Unchanged& unchanged = {});

} // namespace plan
