// Reading the mounted archive's directory with X's own steps, so that a mount and an X agree path for path.
#include "mount/archive.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "writer/unpack_paths.h"

namespace mount {

namespace {

// Takes the most telling cause first: a fault noted on the path or the pipe, then the errno of a
// failed read. With neither, the file was readable but not recognised.
std::string open_failure(const CVeskFiles& v) {
    using Fault = CVeskFiles::s_Fault;
    if (v.Fault.kind == Fault::PathTooLong || v.Fault.kind == Fault::CannotOpen) return v.FaultReason();
    if (v.Fault.kind == Fault::PipeNotHeld)
        return std::string("cannot hold the piped archive: ") + v.FaultReason();
    if (v.veskf.read_error() != 0)
        return std::string("cannot read the archive: ") + std::strerror(v.veskf.read_error());
    return "not a known archive format";
}

} // namespace

bool Archive::open(const char* path, std::string& why, bool tree) {
    CVeskFiles& v = veskf;
    v.MsgSink = CVeskFiles::DropMessage;
    v.StoredNames = true; // X's paths come from the names as L shows them
    if (v.Open(path) == 0) {
        why = open_failure(v);
        return false;
    }
    // Taken from the open descriptor, not the path, so the status belongs to the file being read
    // even if the path is given another file meanwhile.
    if (::fstat(v.veskf.fd(), &status_) != 0) {
        why = std::string("cannot read the archive: ") + std::strerror(errno);
        return false;
    }
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr || !data_.open(v, *f)) {
        why = std::string("cannot open the data file: ") + std::strerror(errno);
        return false;
    }
    // A cut directory still opens, with a warning only. Being set here, it keeps its place over
    // the count of unreadable entries below.
    if (v.Fault.kind == CVeskFiles::s_Fault::DirectoryCut)
        warning_ = std::string(v.FaultReason()) + "; the mount shows those";
    mask_ = f->data_mask;
    plan::Shown shown(plan_);
    plan::Reading how;
    how.gaps = plan::Gaps::None;
    how.whole = false;
    how.shown = &shown;
    how.data = &data_;
    std::string unused;
    plan::read(v, plan_, unused, how);
    // Ten entries in the directory and eight in the plan give 2.
    unreadable_ = v.VeskfInfo.files_count - plan_.entries.size();
    if (unreadable_ != 0 && warning_.empty())
        warning_ = std::to_string(unreadable_) + " entries cannot be read and are not shown";
    give_paths(tree && unpack::has_tree(f->word), shown);
    files_.reserve(plan_.entries.size());
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
        const plan::Entry& e = plan_.entries[i];
        if (e.path.empty()) continue; // a marker of the tree: as in X, no file
        // One packed or cut entry clears this for the whole archive; markers are passed over
        // before they count.
        plain_ = plain_ && e.packing == 0 && !e.cut;
        // The number kept is the place in the plan, not in files_: with entry 1 a marker, the
        // second file has entry 2.
        files_.push_back({e.path, static_cast<std::uint32_t>(i), View::Stored});
    }
    return true;
}

// Runs after the other warnings are set, since it adds to them behind a "; ".
void Archive::give_paths(bool tree, const plan::Shown& shown) {
    if (!tree) {
        unpack::assign_paths(plan_, shown);
        return;
    }
    const std::string left = unpack::assign_tree_paths(plan_, shown);
    if (left.empty()) return;
    warning_ += warning_.empty() ? "" : "; ";
    warning_ += "the markers of " + left + " do not pair up: their lumps stay at the root";
}

} // namespace mount
