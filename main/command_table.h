// The command words: one row per word, the one place where a word is spelled. The interpreter
// (Parameters) and the commands for scripts dispatch from it, --help prints from it, and the tests hold the
// completion script and the manual page to it. A new command is one row in command_table.cpp and its
// handler.
#pragma once

#include <array>
#include <span>
#include <string_view>

enum class CommandFamily {
    // The design's words: they run on the argument table through the screen and end the program with
    // exit codes of their own.
    Screen,
    // Native words: data on standard output, one-line reports on standard error, no banner; exit 0 done,
    // 1 failed, 2 usage.
    Plain,
};

// What the shell's completion offers in the word's operands.
enum class Operands {
    None,                 // nothing
    Entries,              // the archive's entry names, any number
    DirectoryThenEntries, // a directory, then entry names
    OneEntry,             // one entry name
    File,                 // a file name, once
    EntryThenFile,        // one entry name, then a file name
    NamesAndFiles,        // pairs of a new name (nothing offered) and a file name
};

// Where a word is told of.
enum class Shown {
    Everywhere, // --help, the completion's word list, the manual's synopsis and its COMMANDS
    ManualOnly, // kept for old scripts: only the manual's COMMANDS tells of it
    Nowhere,    // for the program's own scripts (the completion's listing): documented with its user
};

struct Command;

// What the dispatcher does for a native word before its handler runs, in this order: standard output made
// ready for data, the row's options taken out of the words, the operands counted, the row's own check of
// its operands, then the archive opened (a failure to open it reported). The handler only does the work.
enum class Opening {
    None,     // nothing opened (B writes the archive it names)
    Entries,  // opened; names as the archive stores them, as L shows them (GRP's stored names)
    Listing,  // the same, read once in order: a directory that must be walked to be counted is counted then
    Compared, // a listing of the names in the form that E, ED and EF compare (numbered GRP names)
};

// The words of one run of a native word, as its check and its handler get them.
struct Call {
    const Command& row;
    int argc;
    char** argv;     // [1] the archive, [2] the word, operands from [3]; the row's options taken out
    unsigned picked; // bit k: the row's options[k] was given
    const char* archive() const { return argv[1]; }
    bool has(unsigned option) const { return (picked >> option & 1u) != 0; }
    // The words from argv[from] on.
    std::span<char* const> words(int from) const {
        return {argv + from, from < argc ? static_cast<std::size_t>(argc - from) : 0};
    }
    // The row's refusal of a wrong number of operands, said on standard error; gives the usage exit code.
    int refuse_count() const;
};

inline constexpr int kAnyNumber = -1;

struct Preparation {
    Opening open = Opening::None;
    // Options the word takes wherever they stand after it: taken out of the words, given as bits.
    std::array<std::string_view, 2> options{};
    // How many operands the word takes; fewer or more are refused with `count_refusal` after the word.
    int least = 0;
    int most = kAnyNumber;
    std::string_view count_refusal{};
    // What else of the operands can be refused before the archive is opened: 0, or the exit code (said).
    int (*check)(Call& call) = nullptr;
};

struct Command {
    std::string_view word; // capitals and digits; typed in any case
    CommandFamily family;
    Shown shown;
    std::string_view synopsis; // the word and its operands, as --help shows them
    // What the word does, for --help: one or more lines joined by '\n'.
    std::string_view help;
    Operands operands;
    // Screen family: runs the command on the argument table; it ends the program.
    void (*screen)() = nullptr;
    // Plain family: the run of `tovrak ARCHIVE WORD ...` once `prepare` is done; gives the exit code.
    int (*plain)(Call& call) = nullptr;
    Preparation prepare{};
};

// Every row, in the order --help and the completion offer them.
std::span<const Command> commands();

// The row of `word` (in any case) within `family`; null when there is none.
const Command* find_command(std::string_view word, CommandFamily family);

// The whole run of a native word: `row`'s preparation, then its handler. argv[2] is the word.
int run_plain(const Command& row, int argc, char** argv);
