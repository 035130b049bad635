// The host terminal: raw keyboard mode, the terminating and resize signals, the locale's code set, the size.
#pragma once

#include <string_view>

namespace con::term {

// Ignores SIGPIPE and installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT and
// SIGWINCH. Once.
void install_signals();

// Raw mode on a terminal stdin: no echo, no line editing, signals kept (Ctrl-C still interrupts).
// The original settings are saved once; end restores them. Both do nothing when stdin is no terminal.
void raw_begin();
void raw_end();

// What the signal handlers write to standard output before the program ends or stops (async-signal-safe
// copy; at most 31 bytes).
void set_exit_sequence(std::string_view bytes);

// A function that the terminating signal handlers call before the program ends, for work that must not be
// left half done (a temporary file to remove). It runs inside a signal handler: async-signal-safe calls
// only. Null for none.
void set_exit_hook(void (*hook)());
// A function that the same handlers call after the exit hook, before the terminal is restored: the screen's
// last output (a transcript's final rows). Held to the same rule. Null for none.
void set_final_output_hook(void (*hook)());

// A resize happened since the last call.
bool take_resized();
// The job was stopped and continued since the last call (a resize is then reported too).
bool take_resumed();
// Becomes readable when a signal needs the main loop's attention (a resize, a resume); -1 before
// install_signals.
int wake_fd();
void drain_wake();

// The terminal's columns and rows (80 x 25 when unknown).
void size(int fd, int& cols, int& rows);

// The locale's code set is CP437 (or IBM437), so cells can go out as bytes.
bool locale_is_cp437();

} // namespace con::term
