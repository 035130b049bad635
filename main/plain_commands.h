// The commands for scripts and pipes, beside the screen commands: L lists the entries on standard output,
// P writes one entry's bytes there, and --help and --version print their texts. None of them prints the
// banner or goes through the screen; their reports are one line each on standard error.
#pragma once

#include <span>

class CVeskFiles;

namespace plain_commands {

inline constexpr int kOk = 0;
inline constexpr int kFailed = 1; // the archive cannot be opened or recognised, nothing matches, I/O failed
inline constexpr int kUsage = 2;  // a missing or extra operand, or P with a terminal as standard output

// --help, -h or --version as the first word: prints its text and gives the exit code in `code`.
bool gnu_option(const char* word, int& code);

// L or P, in any case: a command of this family; also L0, the listing that bash completion reads.
bool is_plain_word(const char* word);
// L0, in any case: the names of the entries (of those that match, as E matches them) as stored, each ended
// by a zero byte, so that completion offers names in the form that E, ED and EF compare.
bool is_stored_listing(const char* word);

// The whole run of `tovrak ARCHIVE L|P ...`: returns the exit code.
int run(int argc, char** argv);

// Sends the archive object's messages to the reports of L and P instead of the screen; before Open.
void collect_messages(CVeskFiles& v);

// L on an open archive: one line per entry (or per entry that matches one of the names): its number from 1,
// its offset, its size and its name, tab-separated. `archive` is the path as typed, for the reports.
int list(CVeskFiles& v, const char* archive, std::span<char* const> names);

// L0 on an open archive: every (matching) entry's stored name and a zero byte.
int list_stored(CVeskFiles& v, const char* archive, std::span<char* const> names);

// P on an open archive: the bytes of the first entry that matches `what`, or of entry N for "#N", into dst.
int print(CVeskFiles& v, const char* archive, const char* what, int dst);

} // namespace plain_commands
