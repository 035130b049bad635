// The archive a mount shows: opened once, its directory read into a plan with the paths X gives, and the
// file its entries' bytes are read from kept open for as long as the mount runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "mount/table.h"
#include "plan/plan.h"
#include "writer/plan_read.h"

namespace mount {

class Archive {
public:
    // Opens the archive and reads its directory; false with `why` (a sentence without the archive's
    // name) when it is not a known archive or cannot be read. Entries that cannot be read are left out, as
    // X leaves them out, and counted in unreadable(). `tree`: the paths of X --tree, in which a marker
    // that holds no bytes has no file.
    bool open(const char* path, std::string& why, bool tree = false);

    const plan::Plan& plan() const { return plan_; }
    const std::vector<FileSpec>& files() const { return files_; }
    int data_fd() const { return data_.fd; }
    // The format's scrambling of stored bytes: each XOR this (0 for none).
    std::uint8_t mask() const { return mask_; }
    // The archive as it was when it was read: its owner, times, size and identity.
    const struct stat& status() const { return status_; }
    std::size_t unreadable() const { return unreadable_; }
    // Whether every entry's bytes are stored whole (none packed, none cut short): its files need no state
    // of their own while open.
    bool plain() const { return plain_; }
    // What the mount leaves out, for the log: a directory cut to what fits, entries that cannot be read.
    const std::string& warning() const { return warning_; }

private:
    void give_paths(bool tree, const plan::Shown& shown);

    plan::Plan plan_;
    std::vector<FileSpec> files_;
    plan::DataSource data_;
    std::uint8_t mask_ = 0;
    struct stat status_ {};
    std::size_t unreadable_ = 0;
    bool plain_ = true;
    std::string warning_;
};

} // namespace mount
