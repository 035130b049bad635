// WAD2 archives: the header gives the entry count and the offset of a directory of 32-byte entries.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "WAD2", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_wad2Rec::kSize; // 32
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kU1At = 8;
constexpr std::size_t kU2At = 12;
constexpr std::size_t kNameAt = 16;
constexpr std::size_t kNameWidth = 16;
static_assert(kNameAt + kNameWidth == kEntrySize);

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, "WAD2"); }

void header(CVeskFiles& v) {
    read_count_and_directory(v, kCountAt);
    set_fixed_entries(v, v.wad2Rec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_wad2Rec& r = v.wad2Rec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.u1 = le32(b + kU1At);
    r.u2 = le32(b + kU2At);
    copy_field(r.name, b + kNameAt, kNameWidth);
    take_entry(v, r);
    return true;
}

} // namespace

constexpr Format wad2_format = {
    .name = "WAD2 (id)b",
    .title = "WAD2",
    .recognised = "\"WAD2\" at the start",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
};
static_assert(is_complete(wad2_format));

} // namespace formats
