// Dynamix volumes of the "PVOL" and " VOL" kind: the tag and the offset of a footer; there a "vols" block
// of names, one after another in entry order (a " VOL" footer opens with two more tagged words), padded to
// an even length, and a "voli" block of 17-byte index entries (an id, a word, the offset of the entry's
// "VBLK" block, the size, the compression). Each entry's data follow its block's 8-byte header.
#include <string_view>

#include "archive/formats/table.h"

namespace formats {
namespace {

constexpr std::uint32_t kFooterOffsetAt = 4;
constexpr std::uint32_t kTagSize = 8;          // a tag and its length word
constexpr std::uint32_t kWideFooterExtra = 16; // " VOL": two more tags and words before the names' length
constexpr std::uint32_t kEntrySize = CVeskFiles::s_pvolRec::kSize; // 17
constexpr std::size_t kOffsetAt = 8;
constexpr std::size_t kSizeAt = 12;
constexpr std::size_t kCompressionAt = 16;
constexpr std::uint32_t kBlockLengthMask = 0x00FFFFFFu; // a block's length is 24 bits, a flag byte above

bool detect(CVeskFiles&, const Head& head, int) {
    return head_is(head, 0, "PVOL") || head_is(head, 0, " VOL");
}

// Reads a tag and its length word at `at`; false unless the tag is `tag` and both lie within the archive.
bool read_tag(CVeskFiles& v, std::uint64_t at, std::string_view tag, std::uint32_t& length) {
    std::uint8_t b[kTagSize];
    if (v.veskf.read_at(at, b, sizeof b) != sizeof b || std::memcmp(b, tag.data(), 4) != 0) return false;
    length = le32(b + 4);
    return true;
}

// The footer must hold its blocks where they belong, within the archive; else the archive is refused.
void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    set_fixed_entries(v, v.pvolRec, 0);
    info.set = 0;
    std::uint8_t head[kTagSize];
    if (v.veskf.read_at(0, head, sizeof head) != sizeof head) return;
    const std::uint64_t footer = le32(head + kFooterOffsetAt);
    std::uint32_t names = 0;
    std::uint64_t names_at = footer + kTagSize;
    if (std::memcmp(head, " VOL", 4) == 0) {
        // What the two tagged words before the names' length hold is not known: only the length is read.
        names_at += kWideFooterExtra;
        std::uint8_t length[4];
        if (v.veskf.read_at(names_at - sizeof length, length, sizeof length) != sizeof length) return;
        names = le32(length);
    } else if (!read_tag(v, footer, "vols", names)) {
        return;
    }
    const std::uint64_t index_tag_at = names_at + names + names % 2;
    std::uint32_t index = 0;
    if (names_at + names > info.filesize || !read_tag(v, index_tag_at, "voli", index)) return;
    const std::uint64_t index_at = index_tag_at + kTagSize;
    if (index_at > info.filesize) return;
    info.lib_start = static_cast<std::uint32_t>(index_at);
    info.files_count = index / kEntrySize; // the frame cuts a count the archive cannot hold
    v.dvol_strings_at = static_cast<std::uint32_t>(names_at);
    v.dvol_strings_end = static_cast<std::uint32_t>(names_at + names);
    v.dvol_next_name = v.dvol_strings_at;
    info.set = 1;
}

// Copies the name that starts at `at` (up to its zero byte or `end`, at most 255 characters) into FileRec
// and returns where the name after it starts.
std::uint32_t read_name(CVeskFiles& v, std::uint32_t at, std::uint32_t end) {
    std::array<char, CVeskFiles::kNameSize>& name = v.FileRec.name;
    std::size_t kept = 0;
    std::uint8_t chunk[64];
    while (at < end) {
        const std::size_t want = std::min<std::size_t>(sizeof chunk, end - at);
        const std::size_t got = v.veskf.read_at(at, chunk, want);
        if (got == 0) break;
        for (std::size_t k = 0; k < got; ++k) {
            if (chunk[k] == 0) {
                name[kept] = '\0';
                return at + static_cast<std::uint32_t>(k) + 1;
            }
            if (kept < name.size() - 1) name[kept++] = static_cast<char>(chunk[k]);
        }
        at += static_cast<std::uint32_t>(got);
    }
    name[kept] = '\0';
    return end;
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_pvolRec& r = v.pvolRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.compression = b[kCompressionAt];

    // Names are stored in entry order: read on from the entry before, or pass over the n names before.
    const bool next = v.recpos_set != 0 && n == static_cast<std::uint32_t>(v.rec_num) + 1;
    std::uint32_t at = next ? v.dvol_next_name : v.dvol_strings_at;
    for (std::uint32_t k = 0; !next && k < n && at < v.dvol_strings_end; ++k)
        at = read_name(v, at, v.dvol_strings_end);
    v.dvol_next_name = read_name(v, at, v.dvol_strings_end);
    if (v.FileRec.name[0] == '\0') default_name(v, n);

    // The data follow the block's header (32-bit sums, as the stored offsets). A compressed entry is given
    // as stored: the block's own length, not the size it unpacks to.
    v.FileRec.offset = r.offset + kTagSize;
    v.FileRec.size = r.size;
    std::uint32_t block = 0;
    if (r.compression != 0 && read_tag(v, r.offset, "VBLK", block)) v.FileRec.size = block & kBlockLengthMask;
    return true;
}

} // namespace

constexpr Format pvol_format = {
    .name = "VOL (Dynamix PVOL)",
    .title = "Dynamix PVOL",
    .recognised = "\"PVOL\" or \" VOL\" at the start; beats .vol;\ncompressed entries come out as stored",
    .extension = "vol",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "pvol",
    .unwritten = "the flag byte and the alignment of its data blocks, its packed entries and the two extra "
                 "words of a \" VOL\" footer are not known whole",
};
static_assert(is_complete(pvol_format));

} // namespace formats
