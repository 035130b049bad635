// The directories below a root that the paths of X's entries end in, made level by level.
#pragma once

#include <string>
#include <string_view>
#include <unistd.h>

namespace extraction {

// The directory the entry's path ends in, below `root`, made as needed; no level is followed through a
// symbolic link. The last one is kept open for the next entry, which is mostly in the same directory.
class SubDirs {
public:
    explicit SubDirs(int root) : root_(root) {}
    SubDirs(const SubDirs&) = delete;
    SubDirs& operator=(const SubDirs&) = delete;
    ~SubDirs() {
        if (fd_ >= 0 && fd_ != root_) ::close(fd_);
    }

    // -1 with errno set when a level cannot be made or is a link.
    int of(std::string_view path);

private:
    int root_;
    int fd_ = -1;
    std::string last_;
};

// Makes DIR as the user names it, every missing level of it, links followed as the user has them; the
// directory opened (O_PATH), or -1 with errno set.
int open_root(const char* dir);

} // namespace extraction
