// IWAD and PWAD archives: one layout under two signatures, a count and the offset of 16-byte entries.
#include "archive/formats/format.h"

namespace formats {
namespace {

// Header: "IWAD" or "PWAD", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_ipwadRec::kSize; // 16
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kNameAt = 8;
constexpr std::size_t kNameWidth = 8;
static_assert(kNameAt + kNameWidth == kEntrySize);

void header(CVeskFiles& v) {
    read_count_and_directory(v, kCountAt);
    set_fixed_entries(v, v.ipwadRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.recbytes.data();
    CVeskFiles::s_ipwadRec& r = v.ipwadRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    copy_field(r.name, b + kNameAt, kNameWidth);
    take_entry(v, r);
    return true;
}

} // namespace

const FormatSteps iwad_steps = {header, nullptr, entry};
const FormatSteps pwad_steps = {header, nullptr, entry};

} // namespace formats
