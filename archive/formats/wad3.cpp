// WAD3 archives (texture wads): the WAD2 layout under its own signature, a count and the offset of
// 32-byte entries with the name last.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "WAD3", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset

// Directory entry: offset, size in the archive, unpacked size, then type, compression and two padding
// bytes, then the name. The size in the archive is what extraction copies; the others are carried along.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_wad2Rec::kSize; // 32
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kUnpackedAt = 8;
constexpr std::size_t kTypeWordAt = 12;
constexpr std::size_t kNameAt = 16;
constexpr std::size_t kNameWidth = 16;
static_assert(kNameAt + kNameWidth == kEntrySize);

// The signature, among the signatures at the start of the detection order, and only where no row before
// it has claimed the archive: the rows after it (the extensions, RollCage) keep their claims, so an archive
// that one of the first thirteen formats took is read as before.
bool detect(CVeskFiles&, const Head& head, int so_far) {
    return so_far == CVeskFiles::veskftype_unknown && head_is(head, 0, "WAD3");
}

void header(CVeskFiles& v) {
    read_count_and_directory(v, kCountAt);
    set_fixed_entries(v, v.wad3Rec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_wad2Rec& r = v.wad3Rec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.u1 = le32(b + kUnpackedAt);
    r.u2 = le32(b + kTypeWordAt);
    copy_field(r.name, b + kNameAt, kNameWidth);
    take_entry(v, r);
    return true;
}

} // namespace

constexpr Format wad3_format = {
    .name = "WAD3 (Half-Life)",
    .title = "WAD3",
    .recognised = "\"WAD3\" at the start, where nothing before matched",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
    .unwritten = "its layout is not written yet",
};
static_assert(is_complete(wad3_format));

} // namespace formats
