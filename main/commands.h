// State shared by the commands of the interpreter.
#pragma once

#include <cstdint>

#include "archive/veskfs.h"
#include "console/console.h"
#include "main/main.h"

extern std::uint32_t extracted_files;
extern bool wildcards;

// Points the archive object's patterns at rows 0 to paramcount - 1 of the pattern table.
void register_patterns();
// True when a word has a star at its start or its end.
bool has_edge_star(const char* word);

// The walk of GL, E, ED and EF: records 0, 1, 2 and so on in order, a "|" for each, its name upper-cased
// in place. `on_entry` runs for every entry that the registered patterns take (for every entry with
// `every`) and returns false to end the walk there.
template <class OnEntry> void walk_directory(bool every, OnEntry&& on_entry) {
    for (std::uint32_t n = 0; n < veskf.VeskfInfo.files_count; ++n) {
        con::write("|", 1);
        veskf.ReadRec(static_cast<long>(n));
        UpStr(veskf.FileRec.name.data());
        if (!every && veskf.IsThisFileToFind() == 0) continue;
        if (!on_entry()) return;
    }
}

// The commands of the interpreter; each ends the program.
[[noreturn]] void command_extract(bool into_directory);
[[noreturn]] void command_extract_list();
[[noreturn]] void command_list();
