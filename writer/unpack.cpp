// X: every entry as stored, below a directory, with the manifest that B builds the archive from again.
//
// Steps: read the directory into a plan, give every entry a path of its own, make the files (each one
// appears only when complete), then the manifest.
#include "writer/unpack.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "archive/formats/table.h"
#include "archive/path_split.h"
#include "archive/stream.h"
#include "archive/veskfs.h"
#include "console/cp437.h"
#include "console/plain.h"
#include "output/ahead.h"
#include "output/copier.h"
#include "output/output_file.h"
#include "output/subdirs.h"
#include "writer/manifest.h"
#include "writer/plan_read.h"
#include "writer/unpack_ahead.h"
#include "writer/unpack_convert.h"
#include "writer/unpack_paths.h"

namespace unpack {
namespace {

namespace plain = con::plain;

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

constexpr const char* kNotRegular =
    "something that is not a regular file stands there (a manifest is written only as one)";

// write_entry's error for packed data that cannot be unpacked: no errno value.
constexpr int kUnpackable = -1;

// `made`: the complete file the pool made for it (-1 for none), which is named instead of a new one.
// `held`: the bytes to copy (an entry's, or a gap's, which may run past 4 GiB).
bool write_entry(CVeskFiles& v, int dirfd, const char* base, const plan::DataSource& data, std::uint8_t mask,
                 const plan::Entry& e, std::uint64_t held, int made, int& err) {
    extraction::OutputFile out;
    if (!(made >= 0 ? out.adopt(dirfd, base, v, made) : out.open(dirfd, base, v))) {
        err = errno;
        return false;
    }
    extraction::Copier copier(data.fd, e.offset, mask, out.fd(),
                              out.regular() ? extraction::Copier::Destination::Made
                                            : extraction::Copier::Destination::Given,
                              data.opening);
    copier.unpack({static_cast<CVeskFiles::s_Packing::Method>(e.packing), e.packed_bytes},
                  static_cast<std::uint32_t>(e.size));
    extraction::Copier::Status status = made >= 0 ? extraction::Copier::Status::Ok : copier.copy(held);
    if (status == extraction::Copier::Status::Ok && made < 0) status = copier.finish();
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

// Where an entry is written and how the reports name it.
struct Written {
    const char* archive;
    const char* dir;
    std::size_t index; // from 0
    const char* shown; // the name as L shows it
};

// Writes entry `w.index` into its directory below the root; a failure is reported, and gives false.
// Entry i of the plan; `ahead` makes the coming ones.
bool write_reported(CVeskFiles& v, extraction::SubDirs& dirs, Ahead& ahead, std::size_t i, const Written& w,
                    const plan::DataSource& data, std::uint8_t mask, const plan::Entry& e) {
    int err = 0;
    // The plan keeps a zero byte after every path: its last level is a name to open.
    const int at = dirs.of(e.path);
    const int made = ahead.take(i, at);
    const bool written =
        at >= 0 && write_entry(v, at, paths::last_level(e.path).data(), data, mask, e, e.held, made, err);
    ahead.after(i, at);
    if (written) return true;
    if (at >= 0 && err == kUnpackable)
        plain::error_line("%s: cannot unpack entry #%zu (%s): its packed data are damaged", w.archive,
                          w.index + 1, w.shown);
    else
        plain::error_line("%s: cannot write entry #%zu to %s/%s: %s", w.archive, w.index + 1, w.dir,
                          e.path.data(),
                          write_failure(v, at, paths::last_level(e.path).data(), at < 0 ? errno : err));
    return false;
}

bool write_gap(CVeskFiles& v, int root, const plan::DataSource& data, plan::Plan& p, plan::Gap& g, int& err) {
    if (g.path.empty()) {
        if (g.bytes.size() == g.size) return true; // held by the scan
        const std::span<char> bytes = p.text.room(g.size);
        g.bytes = {bytes.data(), bytes.size()};
        return plan::read_source(const_cast<plan::DataSource*>(&data), g.at, bytes.data(), g.size) == g.size;
    }
    plan::Entry e;
    e.offset = g.at;
    return write_entry(v, root, g.path.data(), data, 0, e, g.size, -1, err);
}

// The manifest is a regular file: a pipe, a device or a link standing at its name is refused before
// anything is written.
bool manifest_name_free(int root, const char* archive, const char* dir) {
    struct stat st {};
    if (::fstatat(root, manifest::kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
        return true;
    plain::error_line("%s: cannot write %s/%s: %s", archive, dir, manifest::kFileName, kNotRegular);
    return false;
}

// Written as it is made, in pieces: the text of a million entries is never held whole.
bool write_manifest(CVeskFiles& v, int root, const plan::Plan& p, const formats::Format& f,
                    const char* archive, const char* dir) {
    extraction::OutputFile out;
    const auto put = [&](std::string_view piece) {
        return con::write_fully(out.fd(), piece.data(), piece.size()) == 0;
    };
    if (out.open(root, manifest::kFileName, v, true) &&
        manifest::write(p, f.writer != nullptr ? *f.writer : plan::Rules{},
                        f.word != nullptr ? f.word : f.name, put) &&
        out.commit())
        return true;
    const int err = errno;
    out.abandon(); // while its directory is still open: a named temporary goes with it
    plain::error_line("%s: cannot write %s/%s: %s", archive, dir, manifest::kFileName,
                      out.refused() && err == EEXIST ? kNotRegular : std::strerror(err));
    return false;
}

// What the manifest records beside what plan::read took. A subset keeps no layout (no size, directory,
// offsets or gaps: B lays it out canonically); the whole archive keeps its layout, the count its directory
// claimed (`claimed`) where it held fewer entries, and the sums of the entries whose bytes lie also in
// another's.
bool record_layout(const formats::Format& f, plan::DataSource& data, plan::Plan& p, bool subset,
                   std::uint64_t claimed) {
    if (subset) {
        p.has_directory = false;
        p.size = 0;
        p.has_size = false;
        return true;
    }
    p.size = data.size;
    p.has_size = true;
    p.count = claimed;
    p.has_count = claimed != 0;
    for (plan::Entry& e : p.entries) e.has_offset = true;
    if (f.writer == nullptr) return true;
    plan::find_gaps(p, *f.writer, data.size, plan::read_source, &data);
    return plan::sum_overlaps(p, data);
}

// The manifest of an earlier X goes before anything is written, so that no run leaves files of two runs
// under one manifest (what is not a regular file there is refused before).
bool remove_old_manifest(int root, const char* archive, const char* dir) {
    if (::unlinkat(root, manifest::kFileName, 0) == 0 || errno == ENOENT) return true;
    plain::error_line("%s: cannot remove the manifest of an earlier X, %s/%s: %s", archive, dir,
                      manifest::kFileName, std::strerror(errno));
    return false;
}

using Converted = Converting::Outcome;

// Entry i converted where it converts; a file that could not be written is reported.
Converted convert_entry(Converting& c, extraction::SubDirs& dirs, std::size_t i, const Written& w) {
    int err = 0;
    const int at = dirs.of(c.path(i));
    const Converted done = c.write(i, at, err);
    if (done == Converted::Failed)
        plain::error_line("%s: cannot write entry #%zu to %s/%s: %s", w.archive, w.index + 1, w.dir,
                          c.path(i).data(), std::strerror(err));
    return done;
}

// Every entry's file and every gap's; false when one could not be written (each is reported). `faults`
// turns true for an entry the archive holds only part of, which is written and recorded all the same.
bool write_files(CVeskFiles& v, const formats::Format& f, const Written& where, int root,
                 const plan::DataSource& data, plan::Plan& p, const plan::Shown& shown,
                 const Options& options, bool& faults) {
    const char* archive = where.archive;
    bool ok = true;
    Progress progress(p.entries.size());
    {
        extraction::SubDirs dirs(root);
        // Converting decides an entry's file only once its bytes are read: nothing is made ahead.
        Ahead ahead(root, p, data, f.data_mask, !options.convert);
        std::optional<Converting> converting;
        if (options.convert) converting.emplace(v, f, p, data, options.palette);
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            const plan::Entry& e = p.entries[i];
            progress.show(i);
            if (e.path.empty()) continue; // a marker of the tree: the manifest alone holds it
            const std::size_t number = e.number != 0 ? e.number - 1 : i;
            const Written w{archive, where.dir, number, shown[i].data()};
            const Converted c = converting ? convert_entry(*converting, dirs, i, w) : Converted::AsStored;
            if (c == Converted::Failed ||
                (c == Converted::AsStored && !write_reported(v, dirs, ahead, i, w, data, f.data_mask, e))) {
                ok = false;
                continue;
            }
            if (!e.cut) continue;
            plain::error_line("%s: entry #%zu (%s) is cut short: the archive holds %llu of its %llu bytes",
                              archive, number + 1, shown[i].data(), static_cast<unsigned long long>(e.held),
                              static_cast<unsigned long long>(e.size));
            faults = true;
        }
    }
    for (plan::Gap& g : p.gaps) {
        int err = 0;
        if (write_gap(v, root, data, p, g, err)) continue;
        plain::error_line("%s: cannot keep the bytes at %llu: %s", archive,
                          static_cast<unsigned long long>(g.at), std::strerror(err != 0 ? err : EIO));
        ok = false;
    }
    return ok;
}

// The tree of a Doom WAD's maps and namespaces, or the paths the names give.
void give_paths(const formats::Format& f, plan::Plan& p, const plan::Shown& shown, bool tree,
                const char* archive) {
    if (!tree || !has_tree(f.word)) {
        assign_paths(p, shown);
        return;
    }
    const std::string left = assign_tree_paths(p, shown);
    if (!left.empty())
        plain::error_line("%s: the markers of %s do not pair up: their lumps stay at the root", archive,
                          left.c_str());
}

} // namespace

int unpack(CVeskFiles& v, const char* archive, const char* dir, const Select& select,
           const Finished& finished, Options options) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr) return 1;
    plan::DataSource data;
    if (!data.open(v, *f)) {
        plain::error_line("%s: cannot open the data file: %s", archive, std::strerror(errno));
        return 1;
    }
    // A count cut to what fits on opening: what fits is unpacked and recorded, and the run ends with 1.
    bool faults = v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut;
    if (faults)
        plain::error_line("%s: directory holds %lu of %lu entries", archive,
                          static_cast<unsigned long>(v.VeskfInfo.files_count),
                          static_cast<unsigned long>(v.Fault.entry));
    // The count the directory claimed, kept before the first entry read starts the fault record afresh.
    const std::uint64_t claimed = faults ? v.Fault.entry : 0;
    v.MsgSink = CVeskFiles::DropMessage;
    plan::Plan p;
    bool left_out = false;
    const Select counted = !select ? Select{} : [&](const CVeskFiles& r) {
        const bool taken = select(r);
        left_out = left_out || !taken;
        return taken;
    };
    plan::Shown shown(p);
    plan::Reading how;
    how.gaps = plan::Gaps::None; // found by record_layout, for the whole archive only
    how.whole = false;
    how.report = archive;
    how.select = counted;
    how.shown = &shown;
    how.data = &data;
    std::string why;
    const bool taken = plan::read(v, p, why, how);
    if (!record_layout(*f, data, p, left_out, claimed)) {
        plain::error_line("%s: cannot read the archive: %s", archive,
                          std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    give_paths(*f, p, shown, options.tree, archive);

    const int root = extraction::open_root(dir);
    if (root < 0) {
        plain::error_line("%s: cannot make the directory %s: %s", archive, dir, std::strerror(errno));
        return 1;
    }
    bool ok = manifest_name_free(root, archive, dir) && remove_old_manifest(root, archive, dir) &&
              write_files(v, *f, {archive, dir, 0, nullptr}, root, data, p, shown, options, faults);
    // The manifest comes last, and only when every entry is written: B never builds from a part.
    const bool matched = !finished || finished();
    ok = ok && taken && matched && write_manifest(v, root, p, *f, archive, dir);
    ::close(root);
    return ok && !faults ? 0 : 1;
}

} // namespace unpack
