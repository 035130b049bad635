// The files below a manifest's directory that it does not name; see unnamed.h.
#include "writer/unnamed.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "console/plain.h"

namespace pack {
namespace {

constexpr std::size_t kShown = 5;   // names given in the report
constexpr int kDeepest = 64;        // levels looked into
constexpr std::size_t kMost = 1000; // names kept for the report's choice; the rest are counted

// A path as a manifest may write it ("./a//b"), as the walk spells it ("a/b").
std::string normal(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view level = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (level.empty() || level == ".") continue;
        if (!out.empty()) out += '/';
        out += level;
    }
    return out;
}

struct Walk {
    std::unordered_set<std::string> named;
    std::vector<std::pair<dev_t, ino_t>> skip; // the archive and its data file
    std::vector<std::string> unnamed;
    unsigned long count = 0;
};

void walk(int fd, const std::string& prefix, int depth, Walk& w) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* ent = ::readdir(d)) {
        if (ent->d_name[0] == '.') continue; // also . and ..
        const std::string path = prefix + ent->d_name;
        struct stat st {};
        if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0 && depth < kDeepest)
                walk(sub, path + "/", depth + 1, w);
            else if (sub >= 0)
                ::close(sub);
            continue;
        }
        if (w.named.contains(path)) continue;
        if (std::find(w.skip.begin(), w.skip.end(), std::pair{st.st_dev, st.st_ino}) != w.skip.end())
            continue;
        ++w.count;
        if (w.unnamed.size() < kMost) w.unnamed.push_back(path);
    }
    ::closedir(d);
}

} // namespace

void tell_unnamed(int dir_fd, const std::string& dir, const std::string& manifest, const plan::Plan& p,
                  const char* archive, const char* data) {
    Walk w;
    for (const plan::Entry& e : p.entries) w.named.insert(normal(e.path));
    for (const plan::Conversion& c : p.conversions)
        if (!c.kept.empty()) w.named.insert(normal(c.kept));
    for (const plan::Gap& g : p.gaps)
        if (!g.path.empty()) w.named.insert(normal(g.path));
    const std::size_t slash = manifest.rfind('/');
    w.named.insert(manifest.substr(slash == std::string::npos ? 0 : slash + 1));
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
