// An output file that appears under its name only when it is complete.
//
// The new bytes wait in a temporary file (temp_file.h) and are linked in when complete; an existing file is
// replaced by renaming the complete new one over it, which keeps its permissions (and its owner, where the
// user may give files away). A file that cannot be replaced because its directory takes no new file, but
// that may be written, is overwritten in place. A device, a pipe or another special file is written into as
// it is. A link standing at the name is replaced, never written through. The file replaced hands its ACL
// and extended attributes on to the new one; one that cannot be kept fails the write.
#pragma once

#include <fcntl.h>

#include "output/attributes.h"
#include "output/temp_file.h"

class CVeskFiles;

namespace extraction {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { abandon(); }

    // Opens the file `name` (one level, no slash) in the directory `dirfd` for writing. The archive's own
    // files are never written. False with errno set when nothing can be written there. With
    // `regular_only`, anything but a regular file under the name (a device, a pipe, a link) refuses the
    // bytes (EEXIST) instead of getting them or being replaced.
    bool open(int dirfd, const char* name, const CVeskFiles& archive, bool regular_only = false);
    // The same for a path as the user typed it (GL's list): its links are followed, and what it names in
    // the end is the file replaced or written into.
    bool open_path(const char* path, const CVeskFiles& archive);
    // The same with the complete nameless file `fd` made ahead in `dirfd` (ahead.h), which this object
    // takes over whatever the outcome.
    bool adopt(int dirfd, const char* name, const CVeskFiles& archive, int fd);

    int fd() const { return fd_; }
    // Written into a regular file (where a tail of zeros can be left as a hole).
    bool regular() const { return regular_; }

    // Puts the complete file under its name and closes it; a device or pipe of that name gets the bytes.
    // False with errno set when it fails; what was there before then stays (except after an overwrite in
    // place), and refused() tells whether the name was refused: a directory, one of the archive's own
    // files, or a file that may not be written.
    bool commit();
    bool refused() const { return refused_; }
    // The old file's extended attribute that the new one could not be given (the ACL among them), which
    // failed the commit; empty when the old file's could not be read; null when none failed.
    const char* attribute_refused() const { return attribute_refused_ ? attribute_.data() : nullptr; }
    // Closes and forgets the file after a failure; only what this object made is removed.
    void abandon();

private:
    enum class Kind { None, New, InPlace, Direct };
    enum class Placed { Not, Named, IntoSpecial };
    bool open_in(int dirfd, const char* name, const CVeskFiles& archive); // open, without abandoning first
    bool take_name(int dirfd, const char* name, const CVeskFiles& archive);
    int open_special() const;
    bool open_device(const char* path); // open_path's way into what is not a regular file
    bool take_free_name();
    Placed take_taken_name();
    bool replace_by_temp();
    int lock_old() const;
    bool write_into_special();
    bool keep_old_attributes();
    void forget(); // closes what is open and forgets the file, removing nothing

    Kind kind_ = Kind::None;
    int fd_ = -1;
    int dirfd_ = AT_FDCWD;
    int own_dirfd_ = -1; // open_path's directory
    bool regular_ = false;
    bool refused_ = false;
    bool regular_only_ = false;
    bool attribute_refused_ = false;
    AttributeName attribute_{};
    const CVeskFiles* archive_ = nullptr;
    FileName name_{};
    TempFile temp_;
};

} // namespace extraction
