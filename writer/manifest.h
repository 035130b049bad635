// The manifest: a plan as one tab-separated text file, written by unpacking and read by building.
//
//   # comment                              (and blank lines: ignored)
//   format  FORMAT                         (first: the format's word, pwad, pak, grp ...)
//   archive size  BYTES                    (the archive's length)
//   archive directory  OFFSET  BYTES       (the directory's place and length)
//   archive KEY  VALUE                     (the format's own archive-level fields)
//   gap  OFFSET  BYTES  hex  HEX           (bytes between what is known, inline ...)
//   gap  OFFSET  BYTES  file  PATH         (... or in a file)
//   entry  N  NAME  PATH  SIZE  OFFSET  [KEY=VALUE]...
//   NAME  PATH                             (the minimal form of an entry)
//
// NAME is the stored name: bytes 0x80 to 0xFF as the UTF-8 of their code page 437 character, every byte
// below 0x20, 0x7F and '%' as %HH (so no name is ever lost or merged), everything else as it is. SIZE and
// OFFSET may be '-' (the file's size; a place of the format's canonical layout). Entry fields: share=N (the
// entry N whose bytes it shares), held=H (the archive held only H of its bytes), and the format's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "plan/plan.h"

namespace manifest {

inline constexpr const char* kFileName = "manifest.tsv";

struct Error {
    int line = 0; // 0: not tied to a line
    std::string reason;
};

// Appends the name in its manifest form.
void escape_name(std::string_view name, std::string& out);
// The stored bytes of a name in manifest form; false with `why` set when it cannot be one.
bool unescape_name(std::string_view text, std::string& out, const char*& why);

// The whole manifest of an unpacked archive.
std::string write(const plan::Plan& p, const plan::Rules& rules, const char* format_word);
// The same in pieces of about 64 KiB, each given to `put` as it is made, so that no copy of the whole text
// is held; false as soon as `put` fails.
bool write(const plan::Plan& p, const plan::Rules& rules, const char* format_word,
           const std::function<bool(std::string_view)>& put);

// Reads a manifest into `p` (entries in the manifest's order, with their lines); `rules` is set to the
// format's writer. False with `err` saying which line and why. A line longer than any manifest holds, an
// entry past the format's count, or a gap past what its entries leave room for is refused at its line.
bool read(std::string_view text, plan::Plan& p, const plan::Rules*& rules, Error& err);
// The same from the file open as `fd`, read a piece at a time: what is held is the plan and one line.
bool read(int fd, plan::Plan& p, const plan::Rules*& rules, Error& err);

} // namespace manifest
