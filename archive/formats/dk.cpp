// The PAK with packed entries: the Quake PAK's header under the same "PACK", a directory of 72-byte entries
// whose last two words say whether, and into how many bytes, an entry's data are packed.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "PACK", the directory's offset, the directory's length in bytes.
constexpr std::uint32_t kDirectoryOffsetAt = 4; // followed by the length
constexpr std::size_t kLengthAt = 8;

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_dkRec::kSize; // 72
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 56;
constexpr std::size_t kOffsetAt = 56;
constexpr std::size_t kSizeAt = 60;       // the unpacked length of a packed entry
constexpr std::size_t kPackedSizeAt = 64; // the packed data's length in the archive
constexpr std::size_t kPackedAt = 68;     // 0: stored as it is
static_assert(kPackedAt + 4 == kEntrySize);

// The Quake PAK's entry, for the comparison of the two readings.
constexpr std::uint32_t kQuakeEntrySize = CVeskFiles::s_pakRec::kSize; // 64
constexpr std::size_t kQuakeOffsetAt = 56;
constexpr std::size_t kQuakeSizeAt = 60;

bool within(std::uint32_t at, std::uint32_t n, std::uint32_t size) { return at <= size && n <= size - at; }

// Whether the directory read with entries of `rec_len` bytes is sound: a length that is a whole number of
// entries, the directory within the archive, and every entry's data within the archive. Reads the
// directory only where its length divides.
bool reads_soundly(CVeskFiles& v, const Head& head, std::uint32_t rec_len) {
    const std::uint32_t dir = le32(head.data() + kDirectoryOffsetAt);
    const std::uint32_t length = le32(head.data() + kLengthAt);
    const std::uint32_t size = v.VeskfInfo.filesize;
    if (length % rec_len != 0 || !within(dir, length, size)) return false;
    if (!v.veskf.seek(dir)) return false;
    std::uint8_t e[kEntrySize];
    for (std::uint32_t n = length / rec_len; n > 0; --n) {
        if (!v.veskf.read_exact(e, rec_len)) return false;
        const bool dk = rec_len == kEntrySize;
        const std::uint32_t at = le32(e + (dk ? kOffsetAt : kQuakeOffsetAt));
        const bool packed = dk && le32(e + kPackedAt) != 0;
        const std::uint32_t extent = le32(e + (packed ? kPackedSizeAt : dk ? kSizeAt : kQuakeSizeAt));
        if (!within(at, extent, size)) return false;
    }
    return true;
}

// Placed right after the Quake PAK in the detection order, and only over its verdict, so that the rows
// after it keep their claims (an .lbx or .vol file, a RollCage index that starts with "PACK"). Both layouts
// share the signature and the header, so the directory decides: this reading takes the archive only where
// it is sound and the Quake reading is not. Where both are (an empty directory; a length that divides by
// 576 with entries that fit either way), the Quake reading stays, as before.
bool detect(CVeskFiles& v, const Head& head, int so_far) {
    return so_far == CVeskFiles::veskftype_pak && head_is(head, 0, "PACK") &&
           reads_soundly(v, head, kEntrySize) && !reads_soundly(v, head, kQuakeEntrySize);
}

void header(CVeskFiles& v) {
    v.veskf.seek(kDirectoryOffsetAt);
    read_le32(v.veskf, v.VeskfInfo.lib_start);
    std::uint32_t length = 0;
    read_le32(v.veskf, length);
    v.VeskfInfo.files_count = length / kEntrySize;
    set_fixed_entries(v, v.dkRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_dkRec& r = v.dkRec;
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.packed_size = le32(b + kPackedSizeAt);
    r.packed = le32(b + kPackedAt);
    take_entry(v, r);
    if (r.packed != 0) v.FileRec.packing = {CVeskFiles::s_Packing::DkRuns, r.packed_size};
    return true;
}

} // namespace

constexpr Format dk_format = {
    .name = "PAK (Daikatana)",
    .title = "Daikatana PAK",
    .recognised = "\"PACK\", sound as 72-byte entries, not as 64-byte;\npacked entries come out unpacked",
    .extension = "pak",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "pakdk",
    .unwritten = "its layout is not written yet",
};
static_assert(is_complete(dk_format));

} // namespace formats
