// B: an archive built from a manifest, or from a plain directory. It reports on standard error, one line a
// fault, and gives the exit code of the native commands (0 done, 1 failed).
#pragma once

#include <string>
#include <string_view>

namespace pack {

// B: builds `archive` from `source`, a manifest or a directory; `format` (a format's word, or null) picks
// the format a directory is packed into instead of the archive's extension.
int build(const char* archive, const char* source, const char* format = nullptr);

// The data file that B writes beside an archive whose format keeps its data apart (RollCage's .img).
std::string data_path(const char* archive);

// Text as typed (UTF-8) as a stored name: its characters in code page 437; false when one has no place
// there.
bool cp437_name(std::string_view text, std::string& name);

// The names of the format words B takes, for the usage text: "pwad, iwad, ...".
std::string written_formats();

} // namespace pack
