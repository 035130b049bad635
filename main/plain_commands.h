// The commands for scripts and pipes, beside the screen commands: L lists the entries on standard output,
// P writes one entry's bytes there, and --help and --version print their texts. None of them prints the
// banner or goes through the screen; their reports are one line each on standard error.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "archive/veskfs.h"
#include "main/command_table.h"

namespace plain_commands {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1; // the archive cannot be opened or recognised, nothing matches, I/O failed
inline constexpr int kUsage = 2;  // a missing or extra operand, or P with a terminal as standard output

// --help, -h or --version as the first word: prints its text and gives the exit code in `code`.
bool gnu_option(const char* word, int& code);

// Why the archive could not be opened, as L and P report it.
void report_open(const CVeskFiles& v, const char* archive);

// A given name in the form that entries are compared in: code page 437, upper-cased.
std::string pattern_of(const char* given);

// The current entry's name in the same form: as L prints it, then back to code page 437, upper-cased.
// Control bytes are '?' on both sides, so a name copied from the listing matches.
struct MatchForm {
    std::array<char, CVeskFiles::kNameSize * 3 + 8> text;
    std::string_view of(const CVeskFiles& v);
    // The same for `cap` bytes of a name at `name` (at most 255; eight bytes past them are read), of which
    // the first `typed` are the user's own text.
    std::string_view of(const char* name, std::size_t cap, std::size_t typed);
};

// The handlers of the native words (their rows in command_table.cpp say what is done before: the words
// counted, the check_ functions, the archive opened), and the checks of their operands that need no archive.

// X and B (pack_commands.cpp): `tovrak ARCHIVE X DIR [NAME]...` and `tovrak ARCHIVE B MANIFEST|DIR`.
int check_unpack(Call& c);
int run_unpack(Call& c);
int run_build(Call& c);

// After a write that put a new file under `path`, which was the file `was` describes: where that file had
// other hard links, says on standard error that they still hold the old bytes.
void note_links(const char* archive, const char* path, const struct stat& was);

// R, A, D and N (edit_commands.cpp): `tovrak ARCHIVE R ENTRY FILE`, `tovrak ARCHIVE A ['#N'] NAME FILE...`,
// `tovrak ARCHIVE D ENTRY...` and `tovrak ARCHIVE N ENTRY NAME`.
int check_replace(Call& c);
int run_replace(Call& c);
int check_add(Call& c);
int run_add(Call& c);
int run_delete(Call& c);
int run_rename(Call& c);

// `tovrak ARCHIVE L ...`, `tovrak ARCHIVE L0 ...` and `tovrak ARCHIVE P ...`.
int run_list(Call& c);
int run_list_stored(Call& c);
int check_print(Call& c);
int run_print(Call& c);

// L on an open archive: one line per entry (or per entry that matches one of the names): its number from 1,
// its offset, its size and its name, tab-separated. `archive` is the path as typed, for the reports.
int list(CVeskFiles& v, const char* archive, std::span<char* const> names);

// L --json on an open archive: one JSON object per entry (or per entry that the names pick), then one for
// the archive. C --json: the archive's object alone.
int list_json(CVeskFiles& v, const char* archive, std::span<char* const> names);
int run_check_json(int argc, char** argv);

// L0 on an open archive: the names of the entries (of those that match, as E matches them) as stored, each
// ended by a zero byte, so that bash completion offers names in the form that E, ED and EF compare.
int list_stored(CVeskFiles& v, const char* archive, std::span<char* const> names);

// P on an open archive: the bytes of the first entry that matches `what`, or of entry N for "#N", into dst.
int print(CVeskFiles& v, const char* archive, const char* what, int dst);

} // namespace plain_commands
