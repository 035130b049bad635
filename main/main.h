// The main module: run sequence, argument table, command interpreter, usage screen and browser.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 2;
inline constexpr const char* kCredit = "the Tovrak team";

// The pattern table of the commands: one EF batch of up to 200 names. A row takes a word of 255
// characters whole, also behind the "*." that GL puts before an extension.
inline constexpr int kParamRows = 200;
inline constexpr int kParamSize = 256 + 2;

// Command-line words: rows of 255 characters and the NUL, so no name is ever cut into another name. Four
// rows (program, archive, command word, and ED's directory or GL's list) and as many names as the pattern
// table takes: no name or extension given on the command line is ever left out of a walk.
inline constexpr int kArgSize = 256;
inline constexpr int kArgRows = kParamRows + 4;
extern std::array<std::array<char, kArgSize>, kArgRows> arguments;
extern std::int16_t arguments_count;

extern std::array<std::array<char, kParamSize>, kParamRows> param;
extern std::int16_t paramcount;

void UpStr(char* vstup);

// The whole run; returns the exit code of a run that ends in the browser.
int tovrak_main(int argc, char** argv);

[[noreturn]] void help();
// Ends a run whose words hold a mistake that the screen does not name: the screen is written out as it
// stands, then one line on standard error says what went wrong.
[[noreturn]] void exit_noting(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Parameters();
void browse();
