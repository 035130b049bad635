// PAK (Quake) archives: the header points to a directory of 64-byte entries and gives its length.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "PACK", the directory's offset, the directory's length in bytes.
constexpr std::uint32_t kDirectoryOffsetAt = 4; // followed by the length
constexpr std::uint32_t kEntryShift = 6;        // length / 64 entries, the remainder ignored

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_pakRec::kSize; // 64
static_assert(kEntrySize == 1u << kEntryShift);
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 56;
constexpr std::size_t kOffsetAt = 56;
constexpr std::size_t kSizeAt = 60;

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, "PACK"); }

void header(CVeskFiles& v) {
    v.veskf.seek(kDirectoryOffsetAt);
    read_le32(v.veskf, v.VeskfInfo.lib_start);
    std::uint32_t length = 0;
    read_le32(v.veskf, length);
    v.VeskfInfo.files_count = length >> kEntryShift;
    set_fixed_entries(v, v.pakRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_pakRec& r = v.pakRec;
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    take_entry(v, r);
    return true;
}

} // namespace

constexpr Format pak_format = {
    .name = "PAK (Quake)",
    .title = "Quake PAK",
    .recognised = "\"PACK\" at the start",
    .extension = "pak",
    .detect = detect,
    .header = header,
    .entry = entry,
};
static_assert(is_complete(pak_format));

} // namespace formats
