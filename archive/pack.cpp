// B: an archive from a manifest, or from a plain directory, in four steps: read the request, check all of
// it (every refusal comes before the first byte is written), lay it out, write it through the archive
// writer.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/formats/table.h"
#include "archive/manifest.h"
#include "archive/stream.h"
#include "archive/unpack.h"
#include "console/cp437.h"
#include "console/plain.h"

namespace unpack {
namespace {

namespace plain = con::plain;

// A descriptor closed with its owner.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool g_have_openat2 = true;

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not stall the open

// Why a path as written cannot lead below the manifest's directory; null when it can.
const char* path_text_refused(const std::string& path) {
    if (path.empty()) return "no path";
    if (path[0] == '/') return "an absolute path (paths are relative to the manifest's directory)";
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end - at == 2 && path.compare(at, 2, "..") == 0)
            return "a path with '..' leads out of the manifest's directory";
        at = end + 1;
    }
    return nullptr;
}

// In one call, where the kernel has openat2: links are followed while they stay below `base`.
int open_beneath(int base, const std::string& path, const char*& why) {
    if (!g_have_openat2) return -1;
    open_how how{};
    how.flags = kReadFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long r = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
        if (r >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (r < 0 && errno == ENOSYS) g_have_openat2 = false;
    if (r < 0 && errno == EXDEV) why = "a link leads out of the manifest's directory";
    return static_cast<int>(r);
}

// Level by level, no link followed, where openat2 is missing or refused.
int open_level_by_level(int base, const std::string& path, const char*& why) {
    int cur = base;
    for (std::size_t at = 0;;) {
        std::size_t end = path.find('/', at);
        const bool last = end == std::string::npos;
        if (last) end = path.size();
        const std::string level = path.substr(at, end - at);
        const int flags = (last ? kReadFlags : O_PATH | O_DIRECTORY | O_CLOEXEC) | O_NOFOLLOW;
        const int next = level.empty() ? ::dup(cur) : retry_openat(cur, level.c_str(), flags);
        const int err = errno;
        if (cur != base) ::close(cur);
        if (next < 0) {
            errno = err;
            if (err == ELOOP) why = "a symbolic link (followed, it could lead out of the directory)";
            return -1;
        }
        if (last) return next;
        cur = next;
        at = end + 1;
    }
}

// Opens `path` below `base` for reading, never leaving it: no absolute path, no ".." level, no link that
// leads out (with openat2; without it, no link at all), nothing but a regular file. -1 with `why` set.
int open_below(int base, const std::string& path, const char*& why) {
    why = path_text_refused(path);
    if (why != nullptr) return -1;
    int fd = open_beneath(base, path, why);
    if (fd < 0 && why == nullptr && (!g_have_openat2 || errno == EPERM))
        fd = open_level_by_level(base, path, why);
    if (fd < 0) {
        if (why == nullptr) why = std::strerror(errno);
        return -1;
    }
    // O_NONBLOCK stays: reads of a regular file do not heed it, and anything else is refused here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    return fd;
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Whether two files hold the same bytes.
bool same_bytes(int a, int b, std::uint64_t n) {
    static std::array<std::uint8_t, 65536> x, y;
    for (std::uint64_t at = 0; at < n;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), n - at));
        if (::pread(a, x.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want) ||
            ::pread(b, y.data(), want, static_cast<off_t>(at)) != static_cast<ssize_t>(want) ||
            std::memcmp(x.data(), y.data(), want) != 0)
            return false;
        at += want;
    }
    return true;
}

// A refusal: the manifest's line (or the path of a plain directory's file) and the reason.
struct Refusal {
    std::string where;
    std::string reason;
    bool refuse(const std::string& w, const std::string& r) {
        where = w;
        reason = r;
        return false;
    }
};

std::string line_of(const std::string& manifest, int line) {
    return line > 0 ? manifest + ":" + std::to_string(line) : manifest;
}

// Every file below `dir`, relative to it, in name order; the archive being built is not among them.
bool list_files(int dir, const std::string& prefix, const struct stat& skip, std::vector<std::string>& files,
                Refusal& r) {
    const int fd = retry_openat(dir, prefix.empty() ? "." : prefix.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0) ::close(fd);
        return r.refuse(prefix, std::strerror(errno));
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(listing)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    bool ok = true;
    for (const std::string& name : names) {
        std::string path = prefix;
        if (!path.empty()) path += '/';
        path += name;
        struct stat st {};
        if (::fstatat(::dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_dev == skip.st_dev && st.st_ino == skip.st_ino) continue;
        if (S_ISDIR(st.st_mode)) {
            ok = list_files(dir, path, skip, files, r);
            if (!ok) break;
        } else {
            files.push_back(path); // a link or a special file is judged when it is opened
        }
    }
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

// The plan of a plain directory: its files as entries named by their paths, levels joined as the format
// joins them, in the format that the archive's extension names.
bool plan_directory(const char* archive, int dir, plan::Plan& p, const plan::Rules*& rules, Refusal& r) {
    const char* slash = std::strrchr(archive, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : archive, '.');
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
    if (rules == nullptr)
        return r.refuse(archive, "its extension names no format that B writes from a directory (" +
                                     written_formats() + ")");
    struct stat skip {};
    if (::stat(archive, &skip) != 0) skip = {};
    std::vector<std::string> files;
    if (!list_files(dir, "", skip, files, r)) return false;
    p.entries.reserve(files.size());
    for (std::string& path : files) {
        plan::Entry& e = p.entries.emplace_back();
        std::string shown = path;
        if (rules->separator != '/') std::replace(shown.begin(), shown.end(), '/', rules->separator);
        if (!cp437_name(shown, e.name))
            return r.refuse(path, "its name holds a character that code page 437 does not have");
        e.path = std::move(path);
    }
    return true;
}

// The request's own limits: how many entries, how long their names.
bool check_names(const plan::Plan& p, const plan::Rules& rules, const formats::Format& f,
                 const std::string& where, Refusal& r) {
    if (p.entries.size() > rules.max_count)
        return r.refuse(where, "more entries (" + std::to_string(p.entries.size()) + ") than " + f.name +
                                   " can count (" + std::to_string(rules.max_count) + ")");
    if (p.entries.size() < rules.min_count)
        return r.refuse(where, std::string(f.name) + " needs at least " + std::to_string(rules.min_count) +
                                   " entry");
    if (rules.name_width == 0) return true;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        const std::string at = e.line > 0 ? line_of(where, e.line) : e.path;
        if (rules.check_place != nullptr)
            if (const char* bad = rules.check_place(p, i)) return r.refuse(at, bad);
        if (e.name.size() > rules.name_width)
            return r.refuse(at, "the name is " + std::to_string(e.name.size()) + " bytes long; " + f.name +
                                    " names take at most " + std::to_string(rules.name_width));
        if (!rules.nul_in_name && e.name.find('\0') != std::string::npos)
            return r.refuse(at, "the name holds a zero byte, which ends names in this format");
    }
    return true;
}

// Every entry's file: there, below the directory, regular, and not too large; takes its size.
constexpr std::size_t kKeptOpen = 512;

bool check_files(plan::Plan& p, const plan::Rules& rules, int base, const std::string& where, Refusal& r) {
    std::size_t kept = 0;
    for (plan::Entry& e : p.entries) {
        const std::string at = e.line > 0 ? line_of(where, e.line) : e.path;
        const char* why = nullptr;
        Fd fd(open_below(base, e.path, why));
        if (fd.fd < 0) return r.refuse(at, e.path + ": " + why);
        e.size = size_of(fd.fd);
        e.from = plan::From::File;
        // Kept for the copy, as long as that leaves descriptors to spare.
        if (kept < kKeptOpen) {
            e.fd = fd.fd;
            fd.fd = -1;
            ++kept;
        }
        if (e.size > rules.max_size)
            return r.refuse(at, e.path + " is larger than the format's 32-bit sizes reach");
        if (rules.check_entry != nullptr)
            if (const char* bad = rules.check_entry(e)) return r.refuse(at, bad);
    }
    return true;
}

// A shared entry stays shared while its file holds the same bytes as the one it shares.
void check_shares(plan::Plan& p, int base) {
    for (plan::Entry& e : p.entries) {
        if (e.share < 0) continue;
        const plan::Entry& owner = p.entries[static_cast<std::size_t>(e.share)];
        const char* why = nullptr;
        bool same = owner.size == e.size;
        if (same && e.path != owner.path) {
            const Fd a(open_below(base, e.path, why));
            const Fd b(open_below(base, owner.path, why));
            same = a.fd >= 0 && b.fd >= 0 && same_bytes(a.fd, b.fd, e.size);
        }
        if (!same) e.share = -1;
    }
}

bool check_gaps(const plan::Plan& p, int base, const std::string& where, Refusal& r) {
    for (const plan::Gap& g : p.gaps) {
        if (g.at > 0xFFFFFFFFu || g.size > 0xFFFFFFFFu)
            return r.refuse(line_of(where, g.line),
                            "a gap past 4 GiB, where no archive of this format reaches");
        if (g.path.empty()) continue;
        const char* why = nullptr;
        const Fd fd(open_below(base, g.path, why));
        if (fd.fd < 0) return r.refuse(line_of(where, g.line), g.path + ": " + why);
        if (size_of(fd.fd) != g.size)
            return r.refuse(line_of(where, g.line), g.path + " does not hold the gap's bytes");
    }
    return true;
}

// Checks every entry and file of the request and takes the files' sizes; the first refusal ends it.
bool check(plan::Plan& p, const plan::Rules& rules, const formats::Format& f, int base,
           const std::string& where, Refusal& r) {
    if (!check_names(p, rules, f, where, r) || !check_files(p, rules, base, where, r)) return false;
    check_shares(p, base);
    return check_gaps(p, base, where, r);
}

// The data file of a format that keeps its data apart: the archive's path with the extension "img" (in the
// extension's case).
std::string data_path(const char* archive) {
    std::string path(archive);
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".img";
    const bool upper = dot + 1 < path.size() && path[dot + 1] >= 'A' && path[dot + 1] <= 'Z';
    return path.substr(0, dot + 1) + (upper ? "IMG" : "img");
}

} // namespace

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

// Gaps go first: an entry that grew in place over one wins. Only those before the first change stay.
bool write_gaps(const plan::Plan& p, int base, int archive_fd, extraction::ArchiveWriter& data,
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
        const Fd fd(open_below(base, g.path, reason));
        if (fd.fd < 0 || !data.copy(fd.fd, 0, g.at, g.size)) {
            why = g.path + ": " + (fd.fd < 0 ? reason : std::strerror(data.error()));
            return false;
        }
    }
    return true;
}

// The file an entry's bytes are read from: the old archive, the file kept open since its check, or the
// file opened now (into `opened`); -1 with `why` set.
int source_of(const plan::Entry& e, int base, int archive_fd, Fd& opened, std::string& why) {
    if (e.from == plan::From::Archive) return archive_fd;
    if (e.from == plan::From::Descriptor) return e.fd;
    const char* reason = nullptr;
    if (e.fd < 0) opened.fd = open_below(base, e.path, reason);
    const int src = e.fd >= 0 ? e.fd : opened.fd;
    if (src < 0)
        why = e.path + ": " + reason;
    else if (size_of(src) != e.size)
        why = e.path + ": changed while the archive was being built";
    return why.empty() ? src : -1;
}

// Small entries go through one buffer, read straight into it and written out in large pieces; large ones
// are copied in the kernel.
bool write_entries(const plan::Plan& p, int base, int archive_fd, extraction::ArchiveWriter& data,
                   std::string& why) {
    constexpr std::uint64_t kSmall = std::uint64_t{64} * 1024;
    plan::Out out(data.fd());
    for (const plan::Entry& e : p.entries) {
        if (e.size == 0 || e.in_place ||
            (e.share >= 0 && p.entries[static_cast<std::size_t>(e.share)].placed == e.placed))
            continue;
        Fd opened;
        const int src = source_of(e, base, archive_fd, opened, why);
        if (src < 0) return false;
        const std::uint64_t from = e.from == plan::From::File ? 0 : e.from_offset;
        const bool ok = e.size < kSmall ? out.at(e.placed) && out.put_from(src, from, e.size)
                                        : out.flush() && data.copy(src, from, e.placed, e.size);
        if (!ok) {
            why = (e.from == plan::From::Archive ? std::string("the archive") : e.path) + ": " +
                  std::strerror(out.error() != 0 ? out.error() : data.error());
            return false;
        }
    }
    if (out.flush()) return true;
    why = std::strerror(out.error());
    return false;
}

} // namespace

bool write_plan(const plan::Plan& p, const plan::Rules& rules, int base, int archive_fd, const char* target,
                const char* data_target, std::string& why, const Unchanged& unchanged) {
    const bool apart = rules.dir_place == plan::DirPlace::Apart;
    extraction::ArchiveWriter index;
    extraction::ArchiveWriter data_file;
    extraction::ArchiveWriter& data = apart ? data_file : index;
    if (!index.open(target) || (apart && !data_file.open(data_target))) {
        why = std::string(index.fd() < 0 ? target : data_target) + ": " + std::strerror(errno);
        return false;
    }
    if (unchanged.index != nullptr) index.expect(*unchanged.index);
    if (apart && unchanged.data != nullptr) data_file.expect(*unchanged.data);
    if (!write_gaps(p, base, archive_fd, data, why) || !write_entries(p, base, archive_fd, data, why))
        return false;
    plan::Out out(index.fd());
    if (!rules.encode(p, out) || !out.flush()) {
        why = std::strerror(out.error() != 0 ? out.error() : EIO);
        return false;
    }
    const bool committed =
        apart ? extraction::ArchiveWriter::commit_pair(data_file, p.total, index, rules.directory_size(p))
              : index.commit(p.total);
    if (!committed)
        why = index.target_changed() || data_file.target_changed()
                  ? "another process changed it while the edit ran (left as that process made it)"
                  : std::strerror(errno);
    return committed;
}

namespace {

// What B builds from: a manifest file, or a directory (with manifest.tsv in it, or without).
struct Source {
    std::string dir;      // the directory the paths are relative to
    std::string manifest; // empty for a plain directory
};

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
    const char* slash = std::strrchr(source, '/');
    src.dir = slash == nullptr  ? "."
              : slash == source ? "/"
                                : std::string(source, static_cast<std::size_t>(slash - source));
    return true;
}

bool read_text(const std::string& path, std::string& text) {
    const Fd fd(open_without_waiting(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) return false;
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = ::read(fd.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
}

// The whole request: read, checked and laid out; false with the refusal.
bool prepare(const char* archive, const Source& src, int base, plan::Plan& p, const plan::Rules*& rules,
             Refusal& r) {
    const std::string& where = src.manifest.empty() ? src.dir : src.manifest;
    if (src.manifest.empty()) {
        if (!plan_directory(archive, base, p, rules, r)) return false;
    } else {
        std::string text;
        if (!read_text(src.manifest, text)) return r.refuse(src.manifest, std::strerror(errno));
        manifest::Error err;
        if (!manifest::read(text, p, rules, err))
            return r.refuse(line_of(src.manifest, err.line), err.reason);
    }
    const formats::Format* f = formats::format_of(p.type);
    if (!check(p, *rules, *f, base, where, r)) return false;
    if (rules->check_plan != nullptr)
        if (const char* why = rules->check_plan(p)) return r.refuse(where, why);
    plan::lay_out(p, *rules);
    if (p.total > rules->max_size)
        return r.refuse(where, "the archive would be " + std::to_string(p.total) +
                                   " bytes, past the 4 GiB that " + f->name + "'s 32-bit offsets reach");
    return true;
}

} // namespace

int build(const char* archive, const char* source) {
    Source src;
    if (!find_source(source, src)) {
        plain::error_line("%s: %s", source, std::strerror(errno));
        return 1;
    }
    const Fd base(retry_openat(AT_FDCWD, src.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.fd < 0) {
        plain::error_line("%s: %s", src.dir.c_str(), std::strerror(errno));
        return 1;
    }
    plan::Plan p;
    const plan::Rules* rules = nullptr;
    Refusal refusal;
    const bool prepared = prepare(archive, src, base.fd, p, rules, refusal);
    std::string why;
    const std::string data = data_path(archive);
    const bool written = prepared && write_plan(p, *rules, base.fd, -1, archive, data.c_str(), why);
    for (plan::Entry& e : p.entries)
        if (e.fd >= 0) ::close(e.fd);
    if (!prepared) {
        plain::error_line("%s: %s", refusal.where.c_str(), refusal.reason.c_str());
        return 1;
    }
    if (!written) {
        plain::error_line("%s: %s", archive, why.c_str());
        return 1;
    }
    return 0;
}

} // namespace unpack
