// Changes to an archive as it stands: an entry's bytes replaced, entries added, deleted or renamed. The
// archive is read into a plan, the plan changed, checked whole, laid out (every other region where it
// was), and written through the one archive writer: a new file that takes the archive's name only when
// complete, and only while the archive is still the file that was read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CVeskFiles;

namespace edit {

enum class Kind { Replace, Add, Delete, Rename };

// A new entry: its name as typed (UTF-8) and the file that holds its bytes ("-": standard input).
struct Addition {
    std::string name;
    std::string file;
};

struct Request {
    Kind kind = Kind::Replace;
    const char* word = "R";             // the command word, for the reports
    std::vector<std::uint32_t> entries; // Replace, Rename: one; Delete: any (numbers from 0)
    std::string file;                   // Replace: the file with the new bytes ("-": standard input)
    std::string file_shown;             // Replace: the name reports give `file` when it stands in for
                                        // another (R --png's converted bytes); empty: `file` itself
    std::string name;                   // Rename: the new name as typed (UTF-8)
    std::uint32_t at = 0;               // Add: the new entries come before entry `at` (the count: the end)
    bool at_end = true;                 // Add: at the directory's end
    std::vector<Addition> additions;    // Add
};

// Makes the change to the open archive `archive` (the path as typed). Every refusal (a name too long or
// that the format cannot hold, too many entries, a file that cannot be read, an archive past the format's
// reach) comes before anything is written. Reports on standard error; gives 0 done or 1 failed.
int apply(CVeskFiles& v, const char* archive, const Request& r);

} // namespace edit
