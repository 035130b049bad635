// Dynamix volumes of the "VOL " kind: tagged blocks, each a tag and a 31-bit length word. "VOL " opens the
// header, "volh" follows (its body skipped), then "vols" (the names' length, the zero-ended names), then
// "voli" with 14-byte index entries (the name's place among the names, the offset of the entry's "VBLK"
// block, the size, the compression, a flag); unused entries, named at 0xFFFFFFFF, close the index.
#include <string_view>

#include "archive/formats/table.h"

namespace formats {
namespace {

constexpr std::uint32_t kTagSize = 8; // a tag and its length word
constexpr std::uint32_t kHeaderTagAt = 8;
constexpr std::uint32_t kLengthMask = 0x7FFFFFFFu;                 // the top bit tells the block's alignment
constexpr std::uint32_t kEntrySize = CVeskFiles::s_dvolRec::kSize; // 14
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kOffsetAt = 4;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kCompressionAt = 12;
constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

// The "volh" tag after the first block's header tells this layout from other files that begin "VOL ".
bool detect(CVeskFiles&, const Head& head, int) {
    return head_is(head, 0, "VOL ") && head_is(head, kHeaderTagAt, "volh");
}

bool read_tag(CVeskFiles& v, std::uint64_t at, std::string_view tag, std::uint32_t& length) {
    std::uint8_t b[kTagSize];
    if (v.veskf.read_at(at, b, sizeof b) != sizeof b || std::memcmp(b, tag.data(), 4) != 0) return false;
    length = le32(b + 4) & kLengthMask;
    return true;
}

// The blocks must follow one another within the archive; else the archive is refused. The index is read
// to its first unused entry, which ends the count (at most the index's length over 14 entries).
void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    set_fixed_entries(v, v.dvolRec, 0);
    info.set = 0;
    const std::uint64_t size = info.filesize;
    std::uint32_t skipped = 0;
    std::uint32_t names = 0;
    std::uint32_t index = 0;
    if (!read_tag(v, kHeaderTagAt, "volh", skipped)) return;
    const std::uint64_t names_tag_at = kHeaderTagAt + kTagSize + skipped;
    std::uint8_t length[4];
    if (!read_tag(v, names_tag_at, "vols", names) || names < sizeof length ||
        v.veskf.read_at(names_tag_at + kTagSize, length, sizeof length) != sizeof length)
        return;
    const std::uint64_t strings_at = names_tag_at + kTagSize + sizeof length;
    const std::uint64_t strings_end =
        strings_at + std::min<std::uint64_t>(le32(length), names - sizeof length);
    const std::uint64_t index_tag_at = names_tag_at + kTagSize + names;
    if (strings_end > size || !read_tag(v, index_tag_at, "voli", index)) return;
    const std::uint64_t index_at = index_tag_at + kTagSize;
    if (index_at > size) return;
    const std::uint64_t room = std::min<std::uint64_t>(index, size - index_at) / kEntrySize;
    std::uint32_t used = 0;
    v.veskf.seek(index_at);
    std::uint8_t b[kEntrySize];
    while (used < room && v.veskf.read_exact(b, sizeof b) && le32(b + kNameAt) != kUnused) ++used;
    info.lib_start = static_cast<std::uint32_t>(index_at);
    info.files_count = used;
    v.dvol_strings_at = static_cast<std::uint32_t>(strings_at);
    v.dvol_strings_end = static_cast<std::uint32_t>(strings_end);
    info.set = 1;
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_dvolRec& r = v.dvolRec;
    r.name_at = le32(b + kNameAt);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.compression = b[kCompressionAt];

    // The name: from its place among the names up to its zero byte, within the names' block.
    std::array<char, CVeskFiles::kNameSize>& name = v.FileRec.name;
    name[0] = '\0';
    const std::uint32_t room = v.dvol_strings_end - v.dvol_strings_at;
    if (r.name_at < room) {
        std::uint8_t bytes[CVeskFiles::kNameSize - 1];
        const std::size_t want = std::min<std::size_t>(sizeof bytes, room - r.name_at);
        const std::size_t got = v.veskf.read_at(std::uint64_t{v.dvol_strings_at} + r.name_at, bytes, want);
        std::size_t k = 0;
        for (; k < got && bytes[k] != 0; ++k) name[k] = static_cast<char>(bytes[k]);
        name[k] = '\0';
    }
    if (name[0] == '\0') default_name(v, n);

    // The data follow the block's header (32-bit sums, as the stored offsets). A compressed entry is given
    // as stored: the block's own length, not the size it unpacks to.
    v.FileRec.offset = r.offset + kTagSize;
    v.FileRec.size = r.size;
    std::uint32_t block = 0;
    if (r.compression != 0 && read_tag(v, r.offset, "VBLK", block)) v.FileRec.size = block;
    return true;
}

} // namespace

constexpr Format dvol_format = {
    .name = "VOL (Dynamix)",
    .title = "Dynamix VOL",
    .recognised = "\"VOL \" and \"volh\" at 8; beats .vol; compressed\nentries come out as stored",
    .extension = "vol",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "dvol",
    .unwritten = "the body of its volh block, the flag byte and the alignment of its data blocks and its "
                 "packed entries are not known whole",
};
static_assert(is_complete(dvol_format));

} // namespace formats
