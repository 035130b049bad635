// Writing a laid-out plan through the archive writer: the gaps, the entries' bytes, then the format's
// header and directory, and the commit.
#include "writer/plan_write.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/path_split.h"
#include "output/open_below.h"
#include "writer/commit.h"
#include "writer/progress.h"

namespace plan {
namespace {

// Gaps go first: an entry that grew in place over one wins. Only those before the first change stay.
bool write_gaps(const plan::Plan& p, int base, int archive_fd, commit::ArchiveWriter& data,
                std::string& why) {
    auto stays = [&](const plan::Gap& g) {
        return g.at + g.size <= p.kept_until && g.at + g.size <= p.total;
    };
    plan::Out out(data.fd());
    for (const plan::Gap& g : p.gaps) {
        if (!stays(g) || !g.path.empty() || g.in_archive) continue;
        if (!out.at(g.at) || !out.put(g.bytes.data(), g.bytes.size())) {
            why = std::strerror(out.error());
            return false;
        }
    }
    if (!out.flush()) {
        why = std::strerror(out.error());
        return false;
    }
    for (const plan::Gap& g : p.gaps) {
        if (!stays(g) || !g.in_archive) continue;
        if (!data.copy(archive_fd, g.at, g.at, g.size)) {
            why = std::strerror(data.error());
            return false;
        }
    }
    for (const plan::Gap& g : p.gaps) {
        if (!stays(g) || g.path.empty()) continue;
        const char* reason = nullptr;
        const confined::Fd fd(confined::open_below(base, g.path, reason));
        if (fd.fd < 0 || !data.copy(fd.fd, 0, g.at, g.size)) {
            why = std::string(g.path) + ": " + (fd.fd < 0 ? reason : std::strerror(data.error()));
            return false;
        }
    }
    return true;
}

// The file an entry's bytes are read from: the old archive, the file kept open since its check, or the
// file opened now (into `opened`); -1 with `why` set.
int source_of(const plan::Entry& e, int base, int archive_fd, confined::Fd& opened, std::string& why) {
    if (e.from == plan::From::Archive) return archive_fd;
    if (e.from == plan::From::Descriptor) return e.fd;
    const char* reason = nullptr;
    struct stat st {};
    if (e.fd < 0) opened.fd = confined::open_below(base, e.path, reason, &st);
    const int src = e.fd >= 0 ? e.fd : opened.fd;
    const std::uint64_t size = e.fd >= 0 ? confined::size_of(src) : static_cast<std::uint64_t>(st.st_size);
    if (src < 0)
        why = std::string(e.path) + ": " + reason;
    else if (size != e.size)
        why = std::string(e.path) + ": changed while the archive was being built";
    return why.empty() ? src : -1;
}

// A small entry's bytes, which went through the buffer, told to the progress line a MiB at a time (a large
// one's are told by its copy).
void tell_small(std::uint64_t& untold, std::uint64_t size, std::uint64_t small) {
    if (size >= small) return;
    untold += size;
    if (untold < std::uint64_t{1} << 20) return;
    commit::progress_add(untold);
    untold = 0;
}

// Small entries go through one buffer, read straight into it and written out in large pieces; large ones
// are copied in the kernel.
bool write_entries(const plan::Plan& p, int base, int archive_fd, commit::ArchiveWriter& data,
                   std::string& why) {
    constexpr std::uint64_t kSmall = std::uint64_t{64} * 1024;
    plan::Out out(data.fd());
    std::uint64_t untold = 0;
    for (const plan::Entry& e : p.entries) {
        if (e.size == 0 || e.in_place || plan::placed_with_share(p, e)) continue;
        confined::Fd opened;
        const int src = source_of(e, base, archive_fd, opened, why);
        if (src < 0) return false;
        const std::uint64_t from = e.from == plan::From::File ? 0 : e.from_offset;
        const bool ok = e.size < kSmall ? out.at(e.placed) && out.put_from(src, from, e.size)
                                        : out.flush() && data.copy(src, from, e.placed, e.size);
        if (!ok) {
            // A file that another process cut short while it was copied ran out under the copy.
            const bool cut = e.from != plan::From::Archive && confined::size_of(src) < from + e.size;
            why = (e.from == plan::From::Archive ? std::string("the archive") : std::string(e.path)) + ": " +
                  (cut ? "cut short by another process while it was copied"
                       : std::strerror(out.error() != 0 ? out.error() : data.error()));
            return false;
        }
        tell_small(untold, e.size, kSmall);
    }
    if (out.flush()) {
        commit::progress_add(untold);
        return true;
    }
    why = std::strerror(out.error());
    return false;
}

constexpr const char* kChangedMeanwhile =
    "another process changed it while the edit ran (left as that process made it)";

// Whether the file read from is no longer as it was read: cut short or rewritten by another process while
// its bytes were copied, which then ran out or changed under the copy.
bool changed_under(int fd, const struct stat* was) {
    struct stat now {};
    return was != nullptr && ::fstat(fd, &now) == 0 &&
           (now.st_size != was->st_size || now.st_mtim.tv_sec != was->st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != was->st_mtim.tv_nsec);
}

// Why a commit failed: the target changed or held by another process, or the system's reason.
std::string commit_failure(const commit::ArchiveWriter& index, const commit::ArchiveWriter& data) {
    if (index.target_changed() || data.target_changed()) return kChangedMeanwhile;
    if (index.target_busy() || data.target_busy())
        return "another process has held a lock on it for seconds (left as it is)";
    return std::strerror(errno);
}

// Why the writer could not be opened: the system's reason, or the old file's attribute it cannot keep.
std::string refusal(const commit::ArchiveWriter& w, int err) {
    const char* attribute = w.attribute_refused();
    if (attribute == nullptr) return std::strerror(err);
    if (attribute[0] == '\0')
        return std::string("its extended attributes cannot be read: ") + std::strerror(err);
    return std::string("its extended attribute ") + attribute +
           " cannot be kept on the new file, which replaces it by a rename: " + std::strerror(err);
}

// Why the new archive could not be opened. Refused by the directory's permissions, the reason names the
// directory: the archive itself may well be writable, but a new file must be made beside it.
std::string open_failure(const commit::ArchiveWriter& w, const char* path, int err) {
    if (err == EINVAL) return "not a regular file (an archive is written only as one)";
    if ((err != EACCES && err != EPERM) || w.attribute_refused() != nullptr) return refusal(w, err);
    std::array<char, PATH_MAX> real{};
    const char* named = ::realpath(path, real.data()) != nullptr ? real.data() : path;
    const std::string dir(paths::folder_of(named));
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::strerror(err);
    return "the directory " + dir + " takes no new file from this user (" + std::strerror(err) +
           "): an archive is written as a new file beside the old one, then renamed over it";
}

} // namespace

bool write(const plan::Plan& p, const plan::Rules& rules, int base, int archive_fd, const char* target,
           const char* data_target, std::string& why, const Unchanged& unchanged) {
    const bool apart = rules.dir_place == plan::DirPlace::Apart;
    const commit::WriteProgress progress(p.total);
    commit::ArchiveWriter index;
    commit::ArchiveWriter data_file;
    commit::ArchiveWriter& data = apart ? data_file : index;
    if (!index.open(target) || (apart && !data_file.open(data_target))) {
        // The report names the archive already; the data file is named when it is the one at fault.
        const int err = errno;
        why = index.fd() < 0 ? "" : std::string(data_target) + ": ";
        const bool index_refused = index.fd() < 0;
        why += open_failure(index_refused ? index : data_file, index_refused ? target : data_target, err);
        return false;
    }
    if (unchanged.index != nullptr) index.expect(*unchanged.index);
    if (apart && unchanged.data != nullptr) data_file.expect(*unchanged.data);
    if (!write_gaps(p, base, archive_fd, data, why) || !write_entries(p, base, archive_fd, data, why)) {
        if (changed_under(archive_fd, apart ? unchanged.data : unchanged.index)) why = kChangedMeanwhile;
        return false;
    }
    plan::Out out(index.fd());
    if (!rules.encode(p, out) || !out.flush()) {
        why = std::strerror(out.error() != 0 ? out.error() : EIO);
        return false;
    }
    const bool committed =
        apart ? commit::ArchiveWriter::commit_pair(data_file, p.total, index, rules.directory_size(p))
              : index.commit(p.total);
    if (!committed) why = commit_failure(index, data_file);
    return committed;
}

} // namespace plan
