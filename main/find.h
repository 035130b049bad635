// Finding an entry by a part of its name: the browser's search.
#pragma once

#include <cstdint>
#include <string_view>

// The NUL-terminated name holds the text, the letters a to z compared without regard to case and every
// other byte as it is. An empty text is held by every name.
bool name_holds(const char* name, std::string_view text);

struct FindResult {
    enum Outcome {
        Found,      // `entry` (counted from 0) is the first entry whose name holds the text
        NotFound,   // no entry's name holds it
        Unreadable, // an entry could not be read; ReadRec has shown why
    };
    Outcome outcome;
    std::uint32_t entry;
};

// Looks for the text in the names of the archive's entries, from entry `from` (counted from 0) to the last
// and then from the first round to the one before `from`. The entries are read one after the other, so a
// format that walks its directory reads it once; nothing is kept but the entry being read.
FindResult find_entry(std::string_view text, std::uint32_t from);
