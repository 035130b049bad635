// The command words: one row per word, the one place where a word is spelled. The interpreter
// (Parameters) and the commands for scripts dispatch from it, --help prints from it, and the tests hold the
// completion script and the manual page to it. A new command is one row in command_table.cpp and its
// handler.
#pragma once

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
    // Plain family: the whole run of `tovrak ARCHIVE WORD ...`, argv[2] being the word; gives the exit code.
    int (*plain)(int argc, char** argv) = nullptr;
};

// Every row, in the order --help and the completion offer them.
std::span<const Command> commands();

// The row of `word` (in any case) within `family`; null when there is none.
const Command* find_command(std::string_view word, CommandFamily family);
