// State shared by the commands of the interpreter.
#pragma once

#include <cstdint>

extern std::uint32_t extracted_files;
extern bool wildcards;

// Points the archive object's patterns at rows 0 to paramcount - 1 of the pattern table.
void register_patterns();
// True when a word has a star at its start or its end.
bool has_edge_star(const char* word);

// The extraction commands; each ends the program.
[[noreturn]] void command_extract(bool into_directory);
[[noreturn]] void command_extract_list();
