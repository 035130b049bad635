// RollCage index (idx): nothing but 16-byte entries; the data lie in the img file beside it.
#include "archive/formats/format.h"

namespace formats {
namespace {

// Index entry: offset and size in the data file, two words not interpreted. Entries have no names.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_rollRec::kSize; // 16
constexpr std::uint32_t kEntryShift = 4;
static_assert(kEntrySize == 1u << kEntryShift);
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kU1At = 8;
constexpr std::size_t kU2At = 12;

// Nothing is read: the whole index is the directory.
void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.files_count = info.filesize >> kEntryShift;
    info.lib_start = 0;
    set_fixed_entries(v, v.rollRec, 0);
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.recbytes.data();
    CVeskFiles::s_rollRec& r = v.rollRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.u1 = le32(b + kU1At);
    r.u2 = le32(b + kU2At);
    default_name(v, n);
    v.FileRec.offset = r.offset; // in the data file
    v.FileRec.size = r.size;
    return true;
}

} // namespace

const FormatSteps roll_steps = {header, nullptr, entry};

} // namespace formats
