// The main module: run sequence, argument table, command interpreter, usage screen and browser.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kVersionMajor = 0;
inline constexpr int kVersionMinor = 2;
inline constexpr const char* kCredit = "the Tovrak team";

// Command-line words: rows of 255 characters and the NUL, so no name is ever cut into another name.
inline constexpr int kArgRows = 256;
inline constexpr int kArgSize = 256;
extern std::array<std::array<char, kArgSize>, kArgRows> arguments;
extern std::int16_t arguments_count;

// The pattern table of the commands: one EF batch of up to 200 names.
inline constexpr int kParamRows = 200;
extern std::array<std::array<char, kArgSize>, kParamRows> param;
extern std::int16_t paramcount;

void UpStr(char* vstup);

// The whole run; returns the exit code of a run that ends in the browser.
int tovrak_main(int argc, char** argv);

[[noreturn]] void help();
void Parameters();
void browse();
