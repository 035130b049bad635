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
    v.veskf.seek(kCountAt);
    read_le32(v.veskf, v.VeskfInfo.files_count);
    read_le32(v.veskf, v.VeskfInfo.lib_start);
    v.VeskfInfo.rec_len = kEntrySize;
    v.VeskfInfo.rec = &v.ipwadRec;
    v.VeskfInfo.name_len = kNameWidth;
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.recbytes.data();
    CVeskFiles::s_ipwadRec& r = v.ipwadRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    copy_field(r.name, b + kNameAt, kNameWidth);
    set_name(v, r.name);
    v.FileRec.offset = r.offset;
    v.FileRec.size = r.size;
    return true;
}

} // namespace

const FormatSteps iwad_steps = {header, nullptr, entry};
const FormatSteps pwad_steps = {header, nullptr, entry};

} // namespace formats
