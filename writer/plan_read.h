// Reading an open archive into a plan: for an edit, which changes it and writes it again, and for X, which
// writes its entries and its manifest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "plan/plan.h"

namespace plan {

// Decides which entries are read, from the current entry (FileRec); null takes every entry.
using Select = std::function<bool(const CVeskFiles&)>;

// The file that holds the entries' data: the archive, or the format's data file (opened here).
struct DataSource {
    int fd = -1;
    int own = -1;
    std::uint64_t size = 0;
    std::uint64_t opening = 0;
    ~DataSource() {
        if (own >= 0) ::close(own);
    }
    bool open(CVeskFiles& v, const formats::Format& f);
};

// The names as L shows them, one per entry read: most are the stored name itself, so only the others are
// held (the entries of a WAD take no room for them).
class Shown {
public:
    explicit Shown(const Plan& p) : plan_(&p) {}
    void clear() {
        at_.clear();
        text_.clear();
    }
    // Entry i's line, the entries in order; a line that is not the name is kept (in the plan's arena).
    void add(std::size_t i, Text line) {
        at_.push_back(i);
        text_.push_back(line);
    }
    Text operator[](std::size_t i) const {
        const auto it = std::lower_bound(at_.begin(), at_.end(), i);
        if (it != at_.end() && *it == i) return text_[static_cast<std::size_t>(it - at_.begin())];
        return plan_->entries[i].name;
    }

private:
    const Plan* plan_; // the plan the entries are read into
    std::vector<std::size_t> at_;
    std::vector<Text> text_;
};

// Reads from the data source (a plan::ReadAt).
std::size_t read_source(void* ctx, std::uint64_t at, void* dst, std::size_t n);

// What becomes of the gaps: read (their bytes held, or, for long ones, in_archive); left for
// find_gap_places to find between what the archive held as read (Plan::known), when they are needed; or
// not looked for (X finds them when it unpacks the whole archive).
enum class Gaps { Read, Later, None };

// How an archive is read. An edit's reading (the default) takes the archive whole or not at all: an entry
// that cannot be read, a name longer than a record holds, an entry or a directory past the archive's end
// and a format without a writer refuse it. X's and the mount's take what can be read: each entry that
// cannot be is left out (and reported where `report` names the archive), and a cut entry keeps the bytes
// the archive holds.
struct Reading {
    Gaps gaps = Gaps::Read;
    bool whole = true;            // false: what can be read
    const char* report = nullptr; // what can be read: the archive's name for the reports (null: none)
    Select select;                // X: the entries taken; null takes every entry
    Shown* shown = nullptr;       // X: the names as L shows them, one per entry
    DataSource* data = nullptr;   // opened by the caller (else here)
};

// Reads the open archive into a plan: every entry's stored name, fields, offset and size, the entries that
// share their bytes, the archive-level fields and the gaps; every entry's bytes come from the archive (for
// a format that keeps its data apart: its data file). False when the reading refuses the archive (`why`
// says why), or, for X's, when an entry could not be read (it was reported).
bool read(CVeskFiles& v, Plan& p, std::string& why, const Reading& how = {});
// The places of the gaps that a reading left for later, their bytes left in the archive (an edit that copies
// the archive whole needs no more); false with `why` when the archive's data cannot be opened.
bool find_gap_places(CVeskFiles& v, Plan& p, std::string& why);

// Entries whose bytes lie also in another's (a share, ranges that cross) get the sum of their bytes, by
// which B tells which of two such entries changed when their files no longer agree. False when the
// archive cannot be read.
bool sum_overlaps(plan::Plan& p, const DataSource& data);

} // namespace plan
