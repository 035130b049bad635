// The one writer of whole archives (building one, unpacking's counterpart, and the edits): the new archive
// is written into a temporary beside the target, copied in the kernel where it can be, flushed, and renamed
// over the target only when complete, and the directory is flushed after. An existing target keeps its
// mode, its owner (where the user may give files away), its ACL and extended attributes; through a
// symbolic link, the file it names is the one replaced. On any failure or signal nothing under the target's name changes and no temporary is left.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "output/attributes.h"
#include "output/temp_file.h"

namespace commit {

class ArchiveWriter {
public:
    ArchiveWriter() = default;
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;
    ~ArchiveWriter() { abandon(); }

    // Makes the temporary for `target`, a path as the user typed it. False with errno set: the target is a
    // directory or not a regular file (EISDIR, EINVAL), no file can be made beside it, or an extended
    // attribute of the old target cannot be kept on it (attribute_refused() names it).
    bool open(const char* target);
    // The attribute of the old target that could not be kept; null when none was refused.
    // (empty when the old target's could not be read at all).
    const char* attribute_refused() const { return attribute_refused_ ? attribute_.data() : nullptr; }
    int fd() const { return fd_; }
    // Whether the target existed (and is replaced) and what it is: its device and inode.
    bool replaces() const { return existed_; }
    dev_t target_dev() const { return dev_; }
    ino_t target_ino() const { return ino_; }

    // Copies n bytes of `src` from src_at to dst_at of the new archive, in the kernel where the two file
    // systems allow it (sharing blocks where they can), else through one fixed buffer. False with errno
    // set; EIO when `src` ends before.
    bool copy(int src, std::uint64_t src_at, std::uint64_t dst_at, std::uint64_t n);

    // Gives the new archive its final length, flushes it and puts it in place. With `exchanged` the old
    // archive is not removed yet: it waits under the temporary name until finish() or undo().
    bool commit(std::uint64_t length);

    // Prepares the commit of two archives that must change together: both are written and flushed, then
    // put in place one after the other; when the second fails, the first is put back.
    static bool commit_pair(ArchiveWriter& first, std::uint64_t first_length, ArchiveWriter& second,
                            std::uint64_t second_length);

    // The target must still be the file `was` describes (the same file, size, times) when the new one
    // takes its place; else the commit fails and target_changed() says so.
    void expect(const struct stat& was);
    bool target_changed() const { return changed_; }
    // Another process held a lock on the target for longer than a rename takes: it was left alone.
    bool target_busy() const { return busy_; }

    // Removes the temporary after a failure; the target is left as it was.
    void abandon();
    int error() const { return err_; }

private:
    bool take_over(const char* where); // the old target's owner, mode and attributes
    bool flush(std::uint64_t length);
    bool place();    // renames the new file over the target (or links it under the free name)
    bool exchange(); // swaps the new file and the existing target: the old one waits under the temp name
    void restore();  // swaps them back
    void drop_old(); // removes the old archive that waits under the temp name
    bool sync_dir();
    bool still_as_read(); // the target is still what expect() said (and is locked while it is replaced)
    void unlock();

    int fd_ = -1;
    int dirfd_ = -1;
    int lock_fd_ = -1; // the file read, locked from the check that it is still in place to the rename
    bool existed_ = false;
    bool swapped_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int err_ = 0;
    std::uint64_t unsent_ = 0; // copied since the disk was last set to work
    bool expecting_ = false;
    bool changed_ = false;
    bool busy_ = false;
    dev_t was_dev_ = 0;
    ino_t was_ino_ = 0;
    off_t was_size_ = 0;
    struct timespec was_mtime_ {};
    struct timespec was_ctime_ {};
    extraction::FileName name_{};
    extraction::AttributeName attribute_{};
    bool attribute_refused_ = false;
    extraction::TempFile temp_;
};

} // namespace commit
