// Reading an open archive into a plan: for an edit, which changes it and writes it again, and for X, which
// writes its entries and its manifest.
#pragma once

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

// Reads the open archive into a plan: every entry's stored name, fields, offset and size, the entries that
// share their bytes, the archive-level fields and the gaps (their bytes held, or, for long ones, in_archive);
// every entry's bytes come from the archive (for a format that keeps its data apart: its data file). False
// when an entry cannot be read (`why` names it) or the format has no writer.
// With Gaps::Later the gaps are left out, for find_gap_places to find between what the archive held as read
// (Plan::known), when they are needed.
enum class Gaps { Read, Later };
bool read(CVeskFiles& v, Plan& p, std::string& why, Gaps gaps = Gaps::Read);
// The places of those gaps, their bytes left in the archive (an edit that copies the archive whole needs
// no more); false with `why` when the archive's data cannot be opened.
bool find_gap_places(CVeskFiles& v, Plan& p, std::string& why);

// The archive object's messages are the screen's: an entry it could not read is reported from its fault
// record.
void keep_message(const char*);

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

// Reads from the data source (a plan::ReadAt).
std::size_t read_source(void* ctx, std::uint64_t at, void* dst, std::size_t n);

// Entries whose bytes are another's: the same offset and size as an earlier entry with bytes.
void find_shares(plan::Plan& p);

// Entries whose bytes lie also in another's (a share, ranges that cross) get the sum of their bytes, by
// which B tells which of two such entries changed when their files no longer agree. False when the
// archive cannot be read.
bool sum_overlaps(plan::Plan& p, const DataSource& data);

// Reads the directory into the plan and, where `shown` is given, the names as L shows them (kept in the
// plan's arena). Entries that cannot be read are reported (where `archive` names the archive) and left out;
// `select` picks the rest.
bool read_entries(CVeskFiles& v, const formats::Format& f, const char* archive, const Select& select,
                  const DataSource& data, plan::Plan& p, std::vector<std::string_view>* shown);

} // namespace plan
