// Where X's files are made: the directories of their paths, and the pool of output/ahead.h, which makes the
// coming small entries of a directory while X names the ones before, in the plan's order.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/stream.h"
#include "output/ahead.h"
#include "plan/plan.h"
#include "writer/plan_read.h"

namespace unpack {

// The directory the entry's path ends in, below `root`, made as needed; no level is followed through a
// symbolic link. The last one is kept open for the next entry, which is mostly in the same directory.
class Dirs {
public:
    explicit Dirs(int root) : root_(root) {}
    Dirs(const Dirs&) = delete;
    Dirs& operator=(const Dirs&) = delete;
    ~Dirs() {
        if (fd_ >= 0 && fd_ != root_) ::close(fd_);
    }

    // -1 with errno set when a level cannot be made or is a link.
    int of(std::string_view path) {
        const std::size_t slash = path.rfind('/');
        const std::string_view dir =
            slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        if (fd_ >= 0 && dir == last_) return fd_;
        if (fd_ >= 0 && fd_ != root_) ::close(fd_);
        fd_ = -1;
        last_.assign(dir);
        int cur = root_;
        std::size_t at = 0;
        std::array<char, NAME_MAX + 1> level{};
        while (at < dir.size()) {
            std::size_t end = dir.find('/', at);
            if (end == std::string_view::npos) end = dir.size();
            int next = -1;
            errno = ENAMETOOLONG; // a level past NAME_MAX, as the file system would say
            if (end - at < level.size()) {
                *std::copy_n(dir.begin() + static_cast<std::ptrdiff_t>(at), end - at, level.begin()) = '\0';
                ::mkdirat(cur, level.data(), 0777);
                next = retry_openat(cur, level.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            const int err = errno;
            if (cur != root_) ::close(cur);
            if (next < 0) {
                last_.clear();
                errno = err == ELOOP ? ENOTDIR : err;
                return -1;
            }
            cur = next;
            at = end + 1;
        }
        fd_ = cur;
        return fd_;
    }

private:
    int root_;
    int fd_ = -1;
    std::string last_;
};

// The directory part of a path ("" for none).
inline std::string_view dir_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// The pool (output/ahead.h) makes the coming small entries of the directory entry i is written to, stored
// as they are and held whole, while the loop names the ones before.
class Ahead {
public:
    Ahead(int root, const plan::Plan& p, const plan::DataSource& data, std::uint8_t mask) :
        pool_(mask == 0 ? extraction::Ahead::threads_for(root) : 0), p_(p), data_(data) {}
    // Entry i's file made ahead in its directory `at`; -1 for none.
    int take(std::size_t i, int at) {
        const plan::Entry& e = p_.entries[i];
        if (at < 0 || !fits(e) || !pool_.into(at)) return -1;
        return pool_.take(i, e.offset, static_cast<std::uint32_t>(e.held));
    }
    // After entry i, written in `at`: the next ones of that directory queued, up to the first that the
    // loop makes itself.
    void after(std::size_t i, int at) {
        pool_.drop_until(i);
        if (next_ <= i) next_ = i + 1;
        if (!pool_.low() || at < 0 || !pool_.into(at)) return;
        const std::string_view dir = dir_of(p_.entries[i].path);
        for (; pool_.room() && next_ < p_.entries.size(); ++next_) {
            const plan::Entry& n = p_.entries[next_];
            if (!fits(n) || dir_of(n.path) != dir) break;
            pool_.put(next_, data_.fd, n.offset, static_cast<std::uint32_t>(n.held));
        }
        pool_.go();
    }

private:
    static bool fits(const plan::Entry& e) {
        return e.packing == 0 && !e.cut && e.held == e.size && e.size <= extraction::Ahead::kMost;
    }
    extraction::Ahead pool_;
    const plan::Plan& p_;
    const plan::DataSource& data_;
    std::size_t next_ = 0;
};

} // namespace unpack
