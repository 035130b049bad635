// B: an archive from a manifest, or from a plain directory, in four steps: read the request, check all of
// it (every refusal comes before the first byte is written), lay it out, write it through the archive
// writer.
#include "writer/pack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/path_split.h"
#include "archive/stream.h"
#include "console/cp437.h"
#include "console/plain.h"
#include "output/open_below.h"
#include "plan/fields.h"
#include "writer/lump_forms.h"
#include "writer/manifest.h"
#include "writer/manifest_text.h"
#include "writer/pack_convert.h"
#include "writer/plan_check.h"
#include "writer/plan_rules.h"
#include "writer/plan_write.h"
#include "writer/unnamed.h"
#include "writer/wad_folder.h"

namespace pack {
namespace {

namespace plain = con::plain;

// A walk of a plain directory: the files found (paths kept in the plan's arena), and the names of the
// directories being walked, a run for each level, kept apart.
struct Walk {
    std::vector<plan::Text> files;
    std::vector<std::string_view> names;
    plan::Arena names_text;
    std::string path;
};

// Every file below `dir`, relative to it, in name order; the archive being built is not among them.
bool list_files(int dir, std::string_view prefix, const plan::Targets& skip, plan::Plan& p, Walk& w,
                plan::Refusal& r) {
    const int fd = retry_openat(dir, prefix.empty() ? "." : prefix.data(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return r.refuse(prefix, std::strerror(errno));
    }
    const std::size_t first = w.names.size();
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        w.names.push_back(w.names_text.keep(e->d_name));
    }
    const std::size_t end = w.names.size();
    std::sort(w.names.begin() + static_cast<std::ptrdiff_t>(first), w.names.end());
    bool ok = true;
    for (std::size_t k = first; k < end && ok; ++k) {
        const std::string_view name = w.names[k];
        struct stat st {};
        if (::fstatat(::dirfd(listing), name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (skip.is(st) != nullptr) continue;
        w.path.assign(prefix);
        if (!w.path.empty()) w.path += '/';
        w.path += name;
        const plan::Text path = p.keep(w.path);
        if (S_ISDIR(st.st_mode))
            ok = list_files(dir, path, skip, p, w, r);
        else
            w.files.push_back(path); // a link or a special file is judged when it is opened
    }
    w.names.resize(first);
    ::closedir(listing);
    return ok;
}

} // namespace

bool cp437_name(std::string_view path, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < path.size();) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x80) {
            name += path[i++];
            continue;
        }
        char32_t cp = 0;
        const std::size_t n = con::utf8_decode(path.substr(i), cp);
        const int byte = n == 0 ? -1 : con::cp437_from_codepoint(cp);
        if (byte < 0) return false;
        name += static_cast<char>(byte);
        i += n;
    }
    return true;
}

namespace {

// What B builds from: a manifest file, or a directory (with manifest.tsv in it, or without).
struct Source {
    std::string dir;      // the directory the paths are relative to
    std::string manifest; // empty for a plain directory
    std::string format;   // --format: the word of the format a directory is packed into
};

// Why a directory cannot be packed into an archive of this extension: the extensions that can be, and the
// manifest that builds the formats no extension names.
std::string no_directory_format(const std::string& ext) {
    std::string keyed;
    std::string others;
    for (const formats::Format* f : formats::kFormats) {
        if (f->writer == nullptr || f->word == nullptr) continue;
        std::string& list = f->writer->key != nullptr ? keyed : others;
        const std::string item = f->writer->key != nullptr ? std::string(".") + f->writer->key : f->word;
        if (list.find(item + ",") != std::string::npos || list.ends_with(item)) continue; // .wad twice
        list += (list.empty() ? "" : ", ") + item;
    }
    return "a directory is packed only into an archive named " + keyed + " (the extension" +
           (ext.empty() ? " is missing" : " ." + ext + " is none of them") +
           "); the other formats that B writes (" + others +
           ") are named by --format WORD after the directory, or built from a manifest: put one in the "
           "directory, beginning with 'format', a tab and the format's word (X writes one when it unpacks "
           "such an archive)";
}

// The format a directory is packed into: the one `word` names (--format), else the archive's extension's.
bool directory_format(const char* archive, const std::string& word, plan::Plan& p, const plan::Rules*& rules,
                      plan::Refusal& r) {
    if (!word.empty()) {
        const formats::Format* f = manifest::format_by_word(word);
        if (f == nullptr || f->writer == nullptr)
            return r.refuse(word, "is no format that B writes (" + written_formats() + ")");
        rules = f->writer;
        for (std::size_t k = 0; k < formats::kFormats.size(); ++k)
            if (formats::kFormats[k] == f) p.type = static_cast<int>(k);
        return true;
    }
    const char* dot = std::strrchr(archive + paths::last_level_at(archive), '.');
    std::string ext = dot != nullptr ? dot + 1 : "";
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t k = 0; k < formats::kFormats.size(); ++k) {
        const formats::Format* f = formats::kFormats[k];
        if (f->writer != nullptr && f->writer->key != nullptr && ext == f->writer->key) {
            rules = f->writer;
            p.type = static_cast<int>(k);
        }
    }
    return rules != nullptr || r.refuse(archive, no_directory_format(ext));
}

// The plan of a plain directory: its files as entries named by their paths, levels joined as the format
// joins them, in the format that the archive's extension (or --format) names; a Doom WAD's as a folder of
// maps and namespaces.
bool plan_directory(const char* archive, const Source& src, int dir, const plan::Targets& targets,
                    plan::Plan& p, const plan::Rules*& rules, plan::Refusal& r) {
    if (!directory_format(archive, src.format, p, rules, r)) return false;
    const formats::Format* f = formats::format_of(p.type);
    const char* word = f != nullptr && f->word != nullptr ? f->word : "";
    if (std::strcmp(word, "pwad") == 0 || std::strcmp(word, "iwad") == 0)
        return plan_wad_folder(src.dir, dir, targets, word[0] == 'p', p, r);
    Walk w;
    if (!list_files(dir, "", targets, p, w, r)) return false;
    p.entries.reserve(w.files.size());
    std::string shown;
    std::string name;
    for (const plan::Text path : w.files) {
        plan::Entry& e = p.entries.emplace_back();
        shown.assign(path);
        const bool textures = std::strcmp(word, "wad2") == 0 || std::strcmp(word, "wad3") == 0;
        if (textures) {
            const Texture t = texture_below(shown, word[3] == '3', dir, path);
            if (t.type != 0)
                p.fields_for(e)[manifest::field_index(rules->fields, plan::kTypeKey)] = {t.type, {}, true};
            encode_fresh(p, e, t.encoded);
        }
        if (rules->separator != '/') std::replace(shown.begin(), shown.end(), '/', rules->separator);
        if (!cp437_name(shown, name))
            return r.refuse(path, "its name holds a character that code page 437 does not have");
        // A name made here, as one given to A or N, leaves room for the zero byte the games read up to.
        if (rules->zero_ended && name.size() > plan::given_name_room(*rules))
            return r.refuse(path, plan::name_too_long("its name", name.size(), plan::given_name_room(*rules),
                                                      plan::given_name_reason(*rules),
                                                      *formats::format_of(p.type)));
        e.name = name == path ? path : p.keep(name); // an ASCII path joined by '/' is its own name
        e.path = path;
    }
    return true;
}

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
    if (src.manifest.empty() ? !plan_directory(archive, src, base, targets, p, rules, r)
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
