// Where an output file's new bytes wait until they are complete: a file without a name (O_TMPFILE) in the
// output's directory, or, where the file system has none, a file under a temporary name beside the output
// (".NAME.tovrak-tmp", or ".NAME.N.tovrak-tmp" while other runs write files of that name). The run that
// writes a temporary holds a lock on it, so no run ever removes or renames another live run's temporary,
// while one that a killed run left is removed by the next run that writes the same file; SIGINT, SIGTERM,
// SIGHUP and SIGQUIT remove it before they end the program, every one of a run's temporaries at once.
#pragma once

#include <array>
#include <climits>
#include <sys/types.h>

namespace extraction {

using FileName = std::array<char, NAME_MAX + 1>; // one level of a host path and its NUL

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { settled(); }

    // Opens a new file, for reading and writing, in `dirfd` that is to become `name` there: nameless where
    // the file system offers it, else under the temporary name. -1 with errno set when none can be made.
    int create(int dirfd, const FileName& name);
    // The file has a temporary name (from create, or from name_beside).
    bool named() const { return named_; }
    const char* temp() const { return temp_.data(); }

    // Gives the nameless file `fd` the output's name, when that name is free.
    bool link_as(int fd, int dirfd, const char* name);
    // Gives the nameless file `fd` the temporary name, to be renamed over what holds the output's name.
    bool name_beside(int fd, int dirfd, const FileName& name);

    // The temporary name is gone: renamed to the output's, or removed.
    void settled();
    // Removes the temporary name, after a failure.
    void remove(int dirfd);

private:
    bool named_ = false;
    int pending_ = -1; // the slot the signal handlers remove its temporary name from
    FileName temp_{};
};

// Opens and locks (flock) the file `name` in `dirfd` when it is the file `dev`/`ino` names, into `locked`
// (-1 when another file stands there, or none, or where the file system keeps no locks). False when
// another process holds the lock for longer than a rename takes.
bool lock_as_read(int dirfd, const char* name, dev_t dev, ino_t ino, int& locked);

// For tests: make every new file a named one, as on a file system without nameless files.
void use_named_temporaries_for_test(bool on);

} // namespace extraction
