// Reading an open archive's directory into a plan, shared by X and read_plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "plan/plan.h"
#include "writer/unpack.h"

namespace unpack {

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

// Reads the directory into the plan and, where `shown` is given, the names as L shows them (kept in the
// plan's arena). Entries that cannot be read are reported (where `archive` names the archive) and left out;
// `select` picks the rest.
bool read_entries(CVeskFiles& v, const formats::Format& f, const char* archive, const Select& select,
                  const DataSource& data, plan::Plan& p, std::vector<std::string_view>* shown);

} // namespace unpack
