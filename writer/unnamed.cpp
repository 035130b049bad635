// The files below a manifest's directory that it does not name; see unnamed.h.
#include "writer/unnamed.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/path_split.h"
#include "console/plain.h"
#include "plan/arena.h"

namespace pack {
namespace {

constexpr std::size_t kShown = 5;   // names given in the report
constexpr int kDeepest = 64;        // levels looked into
constexpr std::size_t kMost = 1000; // names kept for the report's choice; the rest are counted

// A path as a manifest may write it ("./a//b"), as the walk spells it ("a/b"): the path itself where it is
// spelt so already (most are), else a copy kept in `arena`.
std::string_view normal(std::string_view path, plan::Arena& arena) {
    const bool plain = path.find("//") == std::string_view::npos && !path.starts_with("./") &&
                       path.find("/./") == std::string_view::npos && !path.ends_with("/.") &&
                       !path.starts_with('/') && !path.ends_with('/') && path != ".";
    if (plain) return path;
    std::string out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view level = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (level.empty() || level == ".") continue;
        if (!out.empty()) out += '/';
        out += level;
    }
    return arena.keep(out);
}

// The names are a sorted list of views rather than a hash set of copies: a manifest of a million entries
// would otherwise hold some 70 MiB more, and look-ups in it miss the cache as often.
struct Walk {
    plan::Arena arena; // the names that were not spelt as the walk spells them
    std::vector<std::string_view> named;
    std::vector<std::pair<dev_t, ino_t>> skip; // the archive and its data file
    std::vector<std::string> unnamed;
    unsigned long count = 0;

    bool is_named(std::string_view path) const {
        return std::binary_search(named.begin(), named.end(), path);
    }
    // Whether the file is one of those just written; its inode number alone rules most files out unstated.
    bool skipped(int dir, const dirent& ent) const {
        const bool maybe =
            std::any_of(skip.begin(), skip.end(), [&](const auto& s) { return s.second == ent.d_ino; });
        struct stat st {};
        return maybe && ::fstatat(dir, ent.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               std::find(skip.begin(), skip.end(), std::pair{st.st_dev, st.st_ino}) != skip.end();
    }
};

// Whether the entry is a directory: from its type where the directory gives it, else from its status.
bool is_directory(int dir, const dirent& ent) {
    if (ent.d_type != DT_UNKNOWN) return ent.d_type == DT_DIR;
    struct stat st {};
    return ::fstatat(dir, ent.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

void walk(int fd, const std::string& prefix, int depth, Walk& w) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    std::string path = prefix;
    while (const dirent* ent = ::readdir(d)) {
        if (ent->d_name[0] == '.') continue; // also . and ..
        path.resize(prefix.size());
        path += ent->d_name;
        if (is_directory(::dirfd(d), *ent)) {
            const int sub =
                ::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 && depth < kDeepest)
                walk(sub, path + "/", depth + 1, w);
            else if (sub >= 0)
                ::close(sub);
            continue;
        }
        if (w.is_named(path) || w.skipped(::dirfd(d), *ent)) continue;
        ++w.count;
        if (w.unnamed.size() < kMost) w.unnamed.push_back(path);
    }
    ::closedir(d);
}

} // namespace

void tell_unnamed(int dir_fd, const std::string& dir, const std::string& manifest, const plan::Plan& p,
                  const char* archive, const char* data) {
    Walk w;
    w.named.reserve(p.entries.size() + p.conversions.size() + p.gaps.size() + 1);
    for (const plan::Entry& e : p.entries) w.named.push_back(normal(e.path, w.arena));
    for (const plan::Conversion& c : p.conversions)
        if (!c.kept.empty()) w.named.push_back(normal(c.kept, w.arena));
    for (const plan::Gap& g : p.gaps)
        if (!g.path.empty()) w.named.push_back(normal(g.path, w.arena));
    w.named.push_back(paths::last_level(manifest));
    std::sort(w.named.begin(), w.named.end());
    for (const char* written : {archive, data}) {
        struct stat st {};
        if (written != nullptr && ::stat(written, &st) == 0) w.skip.emplace_back(st.st_dev, st.st_ino);
    }
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    walk(fd, "", 0, w);
    if (w.count == 0) return;
    std::sort(w.unnamed.begin(), w.unnamed.end());
    std::string names;
    for (std::size_t k = 0; k < w.unnamed.size() && k < kShown; ++k)
        names += (k == 0 ? "" : ", ") + w.unnamed[k];
    const unsigned long more = w.count - std::min<unsigned long>(w.count, kShown);
    con::plain::error_line(
        "%s: %lu file%s below %s %s not named in the manifest, so not in the archive: %s%s%s",
        manifest.c_str(), w.count, w.count == 1 ? "" : "s", dir.c_str(), w.count == 1 ? "is" : "are",
        names.c_str(), more != 0 ? ", and " : "", more != 0 ? (std::to_string(more) + " more").c_str() : "");
}

} // namespace pack
