// B: an archive from a manifest, or from a plain directory, in four steps: read the request, check all of
// it (every refusal comes before the first byte is written), lay it out, write it through the archive
// writer.
#include "writer/pack.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/path_split.h"
#include "archive/stream.h"
#include "console/plain.h"
#include "output/open_below.h"
#include "writer/manifest.h"
#include "writer/pack_convert.h"
#include "writer/pack_directory.h"
#include "writer/plan_check.h"
#include "writer/plan_rules.h"
#include "writer/plan_write.h"
#include "writer/unnamed.h"

namespace pack {
namespace {

namespace plain = con::plain;

// What B builds from: a manifest file, or a directory (with manifest.tsv in it, or without).
struct Source {
    std::string dir;      // the directory the paths are relative to
    std::string manifest; // empty for a plain directory
    std::string format;   // --format: the word of the format a directory is packed into
};

} // namespace

// The archive's path with the extension "img" (in the extension's case).
std::string data_path(const char* archive) {
    std::string path(archive);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < paths::last_level_at(path)) return path + ".img";
    const bool upper = dot + 1 < path.size() && path[dot + 1] >= 'A' && path[dot + 1] <= 'Z';
    return path.substr(0, dot + 1) + (upper ? "IMG" : "img");
}

std::string written_formats() {
    std::string out;
    for (const formats::Format* f : formats::kFormats) {
        if (f->writer == nullptr || f->word == nullptr) continue;
        if (!out.empty()) out += ", ";
        out += f->word;
        if (f->writer->key != nullptr) {
            out += " .";
            out += f->writer->key;
        }
    }
    return out;
}

namespace {

bool find_source(const char* source, Source& src) {
    struct stat st {};
    if (::stat(source, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        src.dir = source;
        const std::string candidate = src.dir + "/" + manifest::kFileName;
        struct stat m {};
        if (::stat(candidate.c_str(), &m) == 0 && S_ISREG(m.st_mode)) src.manifest = candidate;
        return true;
    }
    src.manifest = source;
    src.dir = paths::folder_of(source);
    return true;
}

// The manifest, open; -1 with errno set, EINVAL for anything but a regular file.
int open_manifest(const std::string& path, confined::Fd& fd) {
    fd.fd = open_without_waiting(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return fd.fd;
}

// What B writes: the archive (where a link points, as the writer replaces it) and the data file beside it.
plan::Targets targets_of(const char* archive, const std::string& data) {
    plan::Targets t;
    const std::array<const char*, 2> paths = {archive, data.c_str()};
    for (std::size_t k = 0; k < paths.size(); ++k) {
        struct stat st {};
        if (::stat(paths[k], &st) != 0) continue;
        t.ids[k] = {st.st_dev, st.st_ino, true};
        t.names[k] = paths[k];
    }
    return t;
}

bool read_manifest(const Source& src, const plan::Targets& targets, plan::Plan& p, const plan::Rules*& rules,
                   plan::Refusal& r) {
    confined::Fd fd;
    if (open_manifest(src.manifest, fd) < 0)
        return r.refuse(src.manifest, errno == EINVAL ? "not a manifest: B reads a manifest only from a "
                                                        "regular file (this is a pipe, a device or a socket)"
                                                      : std::strerror(errno));
    manifest::Error err;
    if (!manifest::read(fd.fd, p, rules, err))
        return r.refuse(plan::line_of(src.manifest, err.line), err.reason);
    struct stat st {};
    if (::stat(src.manifest.c_str(), &st) == 0 && targets.is(st) != nullptr)
        return r.refuse(*targets.is(st),
                        "is the manifest B builds from, which the new archive would replace");
    return true;
}

// The whole request: read, checked and laid out; false with the refusal.
bool prepare(const char* archive, const Source& src, int base, plan::Targets targets, plan::Plan& p,
             const plan::Rules*& rules, Spool& spool, plan::Refusal& r) {
    const std::string& where = src.manifest.empty() ? src.dir : src.manifest;
    if (src.manifest.empty() ? !plan_directory(archive, src.dir, src.format, base, targets, p, rules, r)
                             : !read_manifest(src, targets, p, rules, r))
        return false;
    if (rules->dir_place != plan::DirPlace::Apart) targets.ids[1].set = false;
    const formats::Format* f = formats::format_of(p.type);
    if (!plan::check(p, *rules, *f, base, where, targets, r)) return false;
    if (!settle_conversions(p, base, where, targets, spool, r)) return false;
    plan::lay_out(p, *rules);
    if (!plan::settle_overlaps(p, *rules, base, where, r)) return false;
    plan::settle_covered(p, *rules, base, -1);
    const std::string past = plan::past_reach(p, *rules, *f);
    return past.empty() || r.refuse(where, past);
}

} // namespace

int build(const char* archive, const char* source, const char* format) {
    Source src;
    if (!find_source(source, src)) {
        plain::error_line("%s: %s", source, std::strerror(errno));
        return 1;
    }
    if (format != nullptr && !src.manifest.empty()) {
        plain::error_line("%s: --format is for a directory without a manifest: the manifest names its format",
                          src.manifest.c_str());
        return 1;
    }
    if (format != nullptr) src.format = format;
    const confined::Fd base(retry_openat(AT_FDCWD, src.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.fd < 0) {
        plain::error_line("%s: %s", src.dir.c_str(), std::strerror(errno));
        return 1;
    }
    plan::Plan p;
    const plan::Rules* rules = nullptr;
    plan::Refusal refusal;
    const std::string data = data_path(archive);
    Spool spool; // the converted entries' bytes, encoded again
    const bool prepared = prepare(archive, src, base.fd, targets_of(archive, data), p, rules, spool, refusal);
    std::string why;
    const bool written = prepared && plan::write(p, *rules, base.fd, -1, archive, data.c_str(), why);
    for (plan::Entry& e : p.entries)
        if (e.fd >= 0 && e.from != plan::From::Descriptor) ::close(e.fd); // the spool's is its own
    if (!prepared) {
        plain::error_line("%s: %s", refusal.where.c_str(), refusal.reason.c_str());
        return 1;
    }
    if (!written) {
        plain::error_line("%s: %s", archive, why.c_str());
        return 1;
    }
    if (!src.manifest.empty()) tell_unnamed(base.fd, src.dir, src.manifest, p, archive, data.c_str());
    // Written, but not quite as the manifest recorded it: said, and the run ends with 1.
    return plan::tell_changes(p, *rules, src.manifest.empty() ? src.dir : src.manifest) ? 1 : 0;
}

} // namespace pack
