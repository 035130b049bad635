// X: every entry as stored, below a directory, with the manifest that B builds the archive from again.
//
// Steps: read the directory into a plan, give every entry a path of its own, make the files (each one
// appears only when complete), then the manifest.
#include "archive/unpack.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "archive/copier.h"
#include "archive/formats/table.h"
#include "archive/manifest.h"
#include "archive/output_file.h"
#include "archive/stream.h"
#include "archive/veskfs.h"
#include "console/cp437.h"
#include "console/plain.h"

namespace unpack {
namespace {

namespace plain = con::plain;

constexpr std::size_t kInlineGap = 256;                  // longer gaps go into a file of their own
constexpr std::size_t kHeldGap = std::size_t{64} * 1024; // a plan holds the bytes of gaps up to this long

// The archive object's messages are the screen's: an entry it could not read is reported from its fault
// record.
void keep_message(const char*) {}

// An entry that cannot be read, with the reason the record gives where it gives one.
void report_unreadable(const CVeskFiles& v, const char* archive, std::uint32_t n) {
    const bool told = v.Fault.kind != CVeskFiles::s_Fault::None;
    plain::error_line("%s: entry #%lu cannot be read%s%s", archive, static_cast<unsigned long>(n) + 1,
                      told ? ": " : "", told ? v.FaultReason() : "");
}

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Whether the name, as L shows it, can be a path below the directory as it stands: no empty, "." or ".."
// level, no leading separator, no drive prefix, no control byte, no level too long for the file system.
bool can_be_path(std::string_view stored, std::string_view shown) {
    if (shown.empty() || std::any_of(stored.begin(), stored.end(),
                                     [](char c) { return is_control(static_cast<unsigned char>(c)); }))
        return false;
    if (shown.size() >= 2 && shown[1] == ':') return false;
    if (shown.size() > 1024) return false;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = at;
        while (end < shown.size() && shown[end] != '\\' && shown[end] != '/') ++end;
        const std::string_view level = shown.substr(at, end - at);
        if (level.empty() || level == "." || level == ".." || level.size() > NAME_MAX) return false;
        if (end == shown.size()) return true;
        at = end + 1;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The paths given so far, compared without regard to case (a case-blind file system would merge them), and
// the directories they need.
class Paths {
public:
    Paths() { files_.insert(manifest::kFileName); }

    bool free(const std::string& path) const {
        const std::string key = lower(path);
        if (files_.count(key) != 0 || dirs_.count(key) != 0) return false;
        for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
            if (files_.count(key.substr(0, at)) != 0) return false;
        return true;
    }
    void take(const std::string& path) {
        const std::string key = lower(path);
        files_.insert(key);
        for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1))
            dirs_.insert(key.substr(0, at));
    }

private:
    std::unordered_set<std::string> files_, dirs_;
};

// The path that X makes up for entry `number` (from 1): the name as L shows it on one level (separators,
// ':' and leading dots as '_'), with "~N" before its extension.
std::string made_up(std::string_view shown, std::uint64_t number, const Paths& taken) {
    std::string base(shown.substr(0, 200));
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
    for (char& c : base)
        if (c == '\\' || c == '/' || c == ':') c = '_';
    for (char& c : base) {
        if (c != '.') break;
        c = '_';
    }
    const std::size_t dot = base.rfind('.');
    const std::string tag = "~" + std::to_string(number);
    std::string path =
        dot == std::string::npos || dot == 0 ? base + tag : base.substr(0, dot) + tag + base.substr(dot);
    while (!taken.free(path))
        path.insert(dot == std::string::npos || dot == 0 ? path.size() : path.rfind('.'), tag);
    return path;
}

void assign_paths(plan::Plan& p, const std::vector<std::string>& shown) {
    Paths taken;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        std::string path = shown[i];
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!can_be_path(p.entries[i].name, shown[i]) || !taken.free(path))
            path = made_up(shown[i], i + 1, taken);
        taken.take(path);
        p.entries[i].path = std::move(path);
    }
    for (plan::Gap& g : p.gaps) {
        if (g.size <= kInlineGap) continue;
        std::string path = "gap~" + std::to_string(g.at);
        while (!taken.free(path)) path += "~";
        taken.take(path);
        g.path = std::move(path);
    }
}

// Entries whose bytes are another's: the same offset and size as an earlier entry with bytes.
void find_shares(plan::Plan& p) {
    std::vector<std::size_t> order(p.entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const plan::Entry& x = p.entries[a];
        const plan::Entry& y = p.entries[b];
        return x.offset != y.offset ? x.offset < y.offset : x.size != y.size ? x.size < y.size : a < b;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
        plan::Entry& e = p.entries[order[k]];
        const plan::Entry& before = p.entries[order[k - 1]];
        if (e.size == 0 || e.offset != before.offset || e.size != before.size) continue;
        e.share = before.share >= 0 ? before.share : static_cast<std::int64_t>(order[k - 1]);
    }
}

// The file that holds the entries' data: the archive, or the format's data file (opened here).
struct DataSource {
    int fd = -1;
    int own = -1;
    std::uint64_t size = 0;
    std::uint64_t opening = 0;
    ~DataSource() {
        if (own >= 0) ::close(own);
    }
    bool open(CVeskFiles& v, const formats::Format& f) {
        if (f.data_file == nullptr) {
            fd = v.veskf.fd();
            size = v.veskf.size();
            opening = v.veskf.opening();
            return true;
        }
        std::array<char, CVeskFiles::kNameSize> path{};
        if (!f.data_file(v, path)) return false;
        own = open_without_waiting(path.data(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (own < 0 || ::fstat(own, &st) != 0) return false;
        fd = own;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
};

std::size_t read_source(void* ctx, std::uint64_t at, void* dst, std::size_t n) {
    const ssize_t got = ::pread(static_cast<DataSource*>(ctx)->fd, dst, n, static_cast<off_t>(at));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// How many of the current entry's bytes the archive holds, and how they are packed: a packed entry is
// unpacked whole, or fails as damaged in the copy.
void take_held(const CVeskFiles& v, const DataSource& data, plan::Entry& e) {
    e.held = e.offset >= data.size ? 0 : std::min<std::uint64_t>(e.size, data.size - e.offset);
    e.packing = v.FileRec.packing.method;
    e.packed_bytes = v.FileRec.packing.stored;
    if (e.packing != CVeskFiles::s_Packing::None) e.held = e.size;
    e.cut = e.held < e.size;
}

// Reads the directory into the plan and the names as L shows them. Entries that cannot be read are
// reported and left out; `select` picks the rest.
bool read_entries(CVeskFiles& v, const formats::Format& f, const char* archive, const Select& select,
                  const DataSource& data, plan::Plan& p, std::vector<std::string>& shown) {
    bool whole = true;
    const std::uint32_t count = v.VeskfInfo.files_count;
    p.entries.reserve(count);
    shown.reserve(count);
    std::array<char, CVeskFiles::kNameSize * 3 + 8> line{};
    for (std::uint32_t n = 0; n < v.VeskfInfo.files_count; ++n) {
        v.ReadRec(static_cast<long>(n));
        if (v.FileRec.set == 0) {
            if (archive != nullptr) report_unreadable(v, archive, n);
            whole = false;
            if (v.VeskfInfo.rec_len == 0) break; // a walk cannot go past it
            continue;
        }
        if (select && !select(v)) continue;
        plan::Entry& e = p.entries.emplace_back();
        // The stored name; a format without names stores none (L shows a made-up one).
        if (f.writer != nullptr && f.writer->read_entry != nullptr)
            f.writer->read_entry(v, n, e);
        else
            e.name = v.FileRec.name.data();
        if (f.writer != nullptr && f.writer->name_width == 0) e.name.clear();
        e.offset = v.FileRec.offset;
        e.size = v.FileRec.size;
        e.from = plan::From::Archive;
        e.from_offset = e.offset;
        take_held(v, data, e);
        const std::size_t len =
            con::name_to_line(v.FileRec.name.data(), v.FileRec.name.size(), v.FileRec.typed_len, line.data());
        shown.emplace_back(line.data(), len);
    }
    return whole;
}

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
        while (at < dir.size()) {
            std::size_t end = dir.find('/', at);
            if (end == std::string_view::npos) end = dir.size();
            const std::string level(dir.substr(at, end - at));
            ::mkdirat(cur, level.c_str(), 0777);
            const int next = retry_openat(cur, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Makes DIR as the user names it, every missing level of it, links followed as the user has them.
int open_root(const char* dir) {
    std::string path(dir);
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0777);
    ::mkdir(dir, 0777);
    return retry_openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A progress line on a terminal's standard error, once the run takes longer than a moment.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), on_(::isatty(2) == 1), start_(Clock::now()) {}
    void show(std::size_t done) {
        if (!on_ || (done & 15) != 0) return;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        std::fprintf(stderr, "\rtovrak: X: %zu of %zu entries", done, total_);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    bool on_;
    bool shown_ = false;
    Clock::time_point start_, last_{};
};

// write_entry's error for packed data that cannot be unpacked: no errno value.
constexpr int kUnpackable = -1;

bool write_entry(CVeskFiles& v, int dirfd, const char* base, const DataSource& data, std::uint8_t mask,
                 const plan::Entry& e, int& err) {
    extraction::OutputFile out;
    if (!out.open(dirfd, base, v)) {
        err = errno;
        return false;
    }
    extraction::Copier copier(data.fd, e.offset, mask, out.fd(),
                              out.regular() ? extraction::Copier::Destination::Made
                                            : extraction::Copier::Destination::Given,
                              data.opening);
    copier.unpack({static_cast<CVeskFiles::s_Packing::Method>(e.packing), e.packed_bytes},
                  static_cast<std::uint32_t>(e.size));
    extraction::Copier::Status status = copier.copy(e.held);
    if (status == extraction::Copier::Status::Ok) status = copier.finish();
    if (status != extraction::Copier::Status::Ok) {
        // Packed data that cannot be unpacked have no errno of their own: kUnpackable says so.
        err = status == extraction::Copier::Status::Unpackable ? kUnpackable : copier.error();
        out.abandon();
        return false;
    }
    if (!out.commit()) {
        err = errno;
        return false;
    }
    return true;
}

const char* base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Where an entry is written and how the reports name it.
struct Written {
    const char* archive;
    const char* dir;
    std::size_t index; // from 0
    const char* shown; // the name as L shows it
};

// Writes entry `w.index` into its directory below the root; a failure is reported, and gives false.
bool write_reported(CVeskFiles& v, Dirs& dirs, const Written& w, const DataSource& data, std::uint8_t mask,
                    const plan::Entry& e) {
    int err = 0;
    const int at = dirs.of(e.path);
    if (at >= 0 && write_entry(v, at, base_of(e.path), data, mask, e, err)) return true;
    if (at >= 0 && err == kUnpackable)
        plain::error_line("%s: cannot unpack entry #%zu (%s): its packed data are damaged", w.archive,
                          w.index + 1, w.shown);
    else
        plain::error_line("%s: cannot write entry #%zu to %s/%s: %s", w.archive, w.index + 1, w.dir,
                          e.path.c_str(), std::strerror(at < 0 ? errno : err));
    return false;
}

bool write_gap(CVeskFiles& v, int root, const DataSource& data, plan::Gap& g, int& err) {
    if (g.path.empty()) {
        g.bytes.resize(g.size);
        return read_source(const_cast<DataSource*>(&data), g.at, g.bytes.data(), g.size) == g.size;
    }
    plan::Entry e;
    e.offset = g.at;
    e.held = g.size;
    return write_entry(v, root, g.path.c_str(), data, 0, e, err);
}

} // namespace

bool read_plan(CVeskFiles& v, plan::Plan& p, std::string& why) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr || f->writer == nullptr) {
        why = "the program does not write archives of this format";
        return false;
    }
    // A count cut to what fits on opening (checked before the first ReadRec starts the record afresh).
    if (v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut) {
        why = "the directory claims more entries than the archive holds";
        return false;
    }
    DataSource data;
    if (!data.open(v, *f)) {
        why = "the data file cannot be opened";
        return false;
    }
    auto* const sink = v.MsgSink;
    v.MsgSink = keep_message;
    p = plan::Plan{};
    p.type = v.VeskfInfo.type;
    std::vector<std::string> shown;
    const bool whole = read_entries(v, *f, nullptr, nullptr, data, p, shown);
    v.MsgSink = sink;
    if (!whole) {
        why = "an entry cannot be read";
        return false;
    }
    for (const plan::Entry& e : p.entries) {
        if (!e.cut) continue;
        why = "an entry runs past the archive's end";
        return false;
    }
    find_shares(p);
    f->writer->read_archive(v, p);
    p.size = data.size;
    p.has_size = true;
    if (p.has_directory && (p.directory > p.size || p.directory_bytes > p.size - p.directory)) {
        why = "the directory runs past the archive's end";
        return false;
    }
    plan::find_gaps(p, *f->writer, data.size, read_source, &data);
    for (plan::Gap& g : p.gaps) {
        // A long gap is copied from where it is, never held.
        if (g.size > kHeldGap) {
            g.in_archive = true;
            continue;
        }
        g.bytes.resize(g.size);
        if (read_source(&data, g.at, g.bytes.data(), g.size) != g.size) {
            why = "the archive cannot be read";
            return false;
        }
    }
    for (plan::Entry& e : p.entries) {
        e.recorded = e.size;
        e.has_recorded = e.has_offset = true;
    }
    return true;
}

int unpack(CVeskFiles& v, const char* archive, const char* dir, const Select& select) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr) return 1;
    DataSource data;
    if (!data.open(v, *f)) {
        plain::error_line("%s: cannot open the data file: %s", archive, std::strerror(errno));
        return 1;
    }
    // A count cut to what fits on opening: what fits is unpacked, and the run ends with 1.
    const bool cut = v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut;
    if (cut)
        plain::error_line("%s: directory holds %lu of %lu entries", archive,
                          static_cast<unsigned long>(v.VeskfInfo.files_count),
                          static_cast<unsigned long>(v.Fault.entry));
    v.MsgSink = keep_message;
    plan::Plan p;
    p.type = v.VeskfInfo.type;
    std::vector<std::string> shown;
    bool ok = read_entries(v, *f, archive, select, data, p, shown) && !cut;
    find_shares(p);
    const bool known = f->writer != nullptr;
    if (known) {
        f->writer->read_archive(v, p);
        p.size = data.size;
        p.has_size = true;
        if (!select) plan::find_gaps(p, *f->writer, data.size, read_source, &data);
    }
    assign_paths(p, shown);

    const int root = open_root(dir);
    if (root < 0) {
        plain::error_line("%s: cannot make the directory %s: %s", archive, dir, std::strerror(errno));
        return 1;
    }
    const std::uint8_t mask = f->data_mask;
    Progress progress(p.entries.size());
    {
        Dirs dirs(root);
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const plan::Entry& e = p.entries[i];
            progress.show(i);
            if (!write_reported(v, dirs, {archive, dir, i, shown[i].c_str()}, data, mask, e)) {
                ok = false;
                continue;
            }
            if (e.cut) {
                plain::error_line(
                    "%s: entry #%zu (%s) is cut short: the archive holds %llu of its %llu bytes", archive,
                    i + 1, shown[i].c_str(), static_cast<unsigned long long>(e.held),
                    static_cast<unsigned long long>(e.size));
                ok = false;
            }
        }
    }
    for (plan::Gap& g : p.gaps) {
        int err = 0;
        if (!write_gap(v, root, data, g, err)) {
            plain::error_line("%s: cannot keep the bytes at %llu: %s", archive,
                              static_cast<unsigned long long>(g.at), std::strerror(err != 0 ? err : EIO));
            ok = false;
        }
    }

    const std::string text =
        manifest::write(p, known ? *f->writer : plan::Rules{}, f->word != nullptr ? f->word : f->name);
    extraction::OutputFile out;
    const bool written = out.open(root, manifest::kFileName, v) &&
                         con::write_fully(out.fd(), text.data(), text.size()) == 0 && out.commit();
    if (!written) {
        plain::error_line("%s: cannot write %s/%s: %s", archive, dir, manifest::kFileName,
                          std::strerror(errno));
        ok = false;
    }
    ::close(root);
    return ok ? 0 : 1;
}

} // namespace unpack
