// Stored entry names and the host's paths: the output name of an entry, the confinement test, and the
// conversion of a name in backslash form into a Linux path.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace hostpath {

// A level separator of a stored name or an output path: the backslash, and the slash taken alike.
constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

// Builds the output name of an entry in backslash form: the destination directory, one backslash of its
// own and the stored name, or the stored name alone when the directory is null or empty. Every slash
// becomes a backslash and every blank '_', over the whole name. Returns where the stored part begins, or
// -1 when the name and its NUL do not fit `out` (nothing is ever cut).
long output_name(const char* directory, const char* stored, std::span<char> out);

// True when the stored part of an output name stays below the place it is extracted to: it is not rooted
// (no leading backslash or slash), has no drive prefix (second character ':') and no level that is
// exactly "..". Slashes count as separators as well as backslashes.
bool is_confined(std::string_view stored);

// Why E and X would not extract an entry under the stored name `stored`, or null when they would: it is
// empty, holds a control character, begins with a separator or a drive prefix, has a ".." level, or ends
// with a separator. What A and N refuse to store.
const char* refused_name(std::string_view stored);

// The host form of a name: each backslash becomes '/', bytes 0x80 to 0xFF are written as the UTF-8 of
// their code page 437 character, everything else is kept byte for byte. The first `verbatim` bytes are
// the user's own text (an ED destination, typed in the host's encoding): only their backslashes change.
// Returns false when the result and its NUL do not fit `out`.
bool to_host(std::string_view name, std::span<char> out, std::size_t verbatim = 0);

} // namespace hostpath
