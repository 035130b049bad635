// What the extraction shows while it copies, the directories it makes, and the output files it writes.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

class CVeskFiles;

namespace extraction {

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

// MakeDir for a path whose first `verbatim` bytes are the user's own text (an ED destination): those keep
// their bytes in the host's paths and are followed through symbolic links as the user has them; the
// stored names' levels after them are converted from code page 437 and never followed through a link.
// `dir` is left holding the directory the walk ended in.
void make_dirs(CVeskFiles& v, const char* path, std::size_t verbatim, OutputDir& dir);

// A file that appears under its name only when it is complete. The new bytes go into a file that has no
// name yet (O_TMPFILE), which is linked in when done; an existing file is replaced by renaming the
// complete new one over it. Where the file system has no nameless files, a named temporary file beside
// the output takes their place; its name is derived from the output's, so the next run that writes the
// same file removes one left by a run that was killed. A file that cannot be replaced because its
// directory takes no new files, but that may be written, is written in place. A device, a pipe or another
// special file is written into as it is. An interrupted run (SIGINT, SIGTERM, SIGHUP) removes the
// temporary file before it ends.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    // Opens the file `name` (one level, no slash) in the directory `dirfd` for writing. False with errno
    // set when nothing can be written there.
    bool open(int dirfd, const char* name, const CVeskFiles& archive);
    // The same for a path as the user typed it (GL's list): its links are followed, and what it names in
    // the end is the file replaced or written into.
    bool open_path(const char* path, const CVeskFiles& archive);

    int fd() const { return fd_; }
    // Written into a regular file (where a tail of zeros can be left as a hole).
    bool regular() const { return regular_; }

    // Puts the complete file under its name and closes it. A link of that name is replaced, never written
    // through; a device or pipe of that name gets the bytes. False with errno set when it fails; what was
    // there before then stays (except after an overwrite in place), and refused() tells whether the name
    // was refused: a directory, one of the archive's own files, or a file that may not be written.
    bool commit();
    bool refused() const { return refused_; }
    // Closes and forgets the file after a failure; only what this object made is removed.
    void abandon();

private:
    enum class Kind { None, Nameless, Named, InPlace, Direct };
    enum class Placed { Not, Named, IntoSpecial };
    bool open_in(int dirfd, const char* name, const CVeskFiles& archive);
    bool create();
    int open_special() const;
    bool link_nameless(const char* target);
    bool take_free_name();
    Placed take_taken_name();
    bool replace_by_temp();
    bool write_into_special();
    void forget(); // closes what is open and forgets the file, removing nothing

    Kind kind_ = Kind::None;
    int fd_ = -1;
    int dirfd_ = AT_FDCWD;
    int own_dirfd_ = -1; // open_path's directory
    bool regular_ = false;
    bool refused_ = false;
    const CVeskFiles* archive_ = nullptr;
    std::array<char, NAME_MAX + 1> name_{};
    std::array<char, NAME_MAX + 1> temp_{}; // the named temporary beside it
};

// For tests: write every output file through a named temporary, as on a file system without O_TMPFILE.
void use_named_temporaries_for_test(bool on);

} // namespace extraction
