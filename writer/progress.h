// The progress line of a write: on a terminal's standard error, once the run has taken longer than a
// moment, how many of the new archive's bytes are written. Nothing when standard error is not a terminal,
// so that scripts see what they always saw.
#pragma once

#include <cstdint>

namespace commit {

// The command word the line names ("B", "R", ...); set before the write.
void progress_word(const char* word);

// While it lives, a write of `total` bytes whose copies report to it; the line is wiped at its end.
class WriteProgress {
public:
    explicit WriteProgress(std::uint64_t total);
    ~WriteProgress();
    WriteProgress(const WriteProgress&) = delete;
    WriteProgress& operator=(const WriteProgress&) = delete;
};

// `n` more bytes of the new archive are written (or left as a hole).
void progress_add(std::uint64_t n);

} // namespace commit
