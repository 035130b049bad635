// What the extraction shows while it copies, and the directories it makes for an output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fcntl.h>

class CVeskFiles;

namespace extraction {

class Ahead;

// The progress unit: an entry is shown as this many bytes at a time, then a last part.
inline constexpr std::uint32_t kChunk = 20000;

// The percentage shown before full chunk k of buffc (k < buffc): 100 k / buffc with the remainder
// dropped, so it runs from 0 and never reaches 100. Computed in 64 bits so that no size can wrap it.
constexpr unsigned progress_percent(std::uint32_t k, std::uint32_t buffc) {
    return buffc == 0 ? 0u : static_cast<unsigned>(std::uint64_t{100} * k / buffc);
}

// The directory an output file is made in, as the walk over its path reached it. It is held open, so the
// file lands exactly there, whatever is renamed or linked along the path meanwhile.
class OutputDir {
public:
    OutputDir() = default;
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    ~OutputDir() { adopt(AT_FDCWD); }

    // AT_FDCWD (the current directory) or a descriptor of its own.
    int fd() const { return fd_; }
    // Takes `fd` over, closing the one held before.
    void adopt(int fd);

    bool reached = true;      // every level was entered; when not, no file may be made there
    std::size_t link_end = 0; // a stored level was a symbolic link: the length of the path up to its end

private:
    int fd_ = AT_FDCWD;
};

// MakeDir for an output path. Its first `typed` bytes are the user's own text (the ED destination, and the
// archive's base name in a default entry name): they keep their bytes in the host's paths, where the stored
// names' bytes are converted from code page 437. Its first `followed` bytes (the ED destination) are followed
// through symbolic links as the user has them; no level after them ever is. `dir` is left holding the
// directory the walk ended in.
// Extract (E, ED, EF) of the entry in FileRec, taking the file that `ahead` made for entry `key` where it
// made one (ahead.h); `ahead` may be null.
bool extract(CVeskFiles& v, const char* directory, Ahead* ahead, std::uint64_t key);

void make_dirs(CVeskFiles& v, const char* path, std::size_t typed, std::size_t followed, OutputDir& dir);

} // namespace extraction
