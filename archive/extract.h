// What the extraction shows while it copies: the full chunks of an entry and the percentage before each.
#pragma once

#include <cstddef>
#include <cstdint>

class CVeskFiles;

namespace extraction {

// The progress unit: an entry is shown as this many bytes at a time, then a last part.
inline constexpr std::uint32_t kChunk = 20000;

// The percentage shown before full chunk k of buffc (k < buffc): 100 k / buffc with the remainder
// dropped, so it runs from 0 and never reaches 100. Computed in 64 bits so that no size can wrap it.
constexpr unsigned progress_percent(std::uint32_t k, std::uint32_t buffc) {
    return buffc == 0 ? 0u : static_cast<unsigned>(std::uint64_t{100} * k / buffc);
}

// MakeDir for a path whose first `verbatim` bytes are the user's own text (an ED destination): those keep
// their bytes in the host's paths, the stored names' levels after them are converted from code page 437.
void make_dirs(CVeskFiles& v, const char* path, std::size_t verbatim);

} // namespace extraction
