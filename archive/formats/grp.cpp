// GRP archives: a counted directory of names and sizes, the data following it in directory order.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "KenSilverman", then the entry count.
constexpr std::uint32_t kCountAt = 12;
constexpr std::uint32_t kDirectoryAt = 16;
constexpr std::uint32_t kHeaderSize = kDirectoryAt;

// Directory entry. Entries are named by number; the stored name is given only where the caller asks for
// stored names (StoredNames), and an empty one keeps the number.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_grpRec::kSize; // 16
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kSizeAt = 12;

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, "KenSilverman"); }

void header(CVeskFiles& v) {
    v.veskf.seek(kCountAt);
    read_le32(v.veskf, v.VeskfInfo.files_count);
    v.VeskfInfo.lib_start = kDirectoryAt;
    set_fixed_entries(v, v.grpRec, kNameWidth);
}

// The offset of entry n: the data area's start plus the sizes of entries 0 to n - 1. The sums are 32-bit,
// as the offsets of the design; the stream is returned to where it stood, the start of entry n + 1.
std::uint32_t derive_offset(CVeskFiles& v, std::uint32_t n) {
    const CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    std::uint32_t offset = info.lib_start + info.files_count * info.rec_len;
    if (n == 0) return offset;
    const std::uint64_t back = v.veskf.tell();
    v.veskf.seek(info.lib_start);
    std::uint8_t b[kEntrySize];
    for (std::uint32_t k = 0; k < n && v.veskf.read_exact(b, sizeof b); ++k) offset += le32(b + kSizeAt);
    v.veskf.seek(back);
    return offset;
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_grpRec& r = v.grpRec;
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.size = le32(b + kSizeAt);

    if (v.StoredNames && r.name[0] != '\0')
        set_name(v, r.name);
    else
        default_name(v, n);
    v.FileRec.size = r.size;
    // Reading on from the entry before costs nothing: its request left this entry's offset behind.
    const bool next = v.recpos_set != 0 && n == static_cast<std::uint32_t>(v.rec_num) + 1;
    v.FileRec.offset = next ? v.grp_next_offset : derive_offset(v, n);
    v.grp_next_offset = v.FileRec.offset + r.size;
    return true;
}

// Writing. The only layout: the header, the directory, the entries' data in directory order with no room
// between them. The stored 12-byte names are the entries' names here.

void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

using Entries = NamedEntries<kEntrySize, kNameAt, kNameWidth, kNoOffset, kSizeAt>;

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kHeaderSize];
    std::memcpy(h, "KenSilverman", kCountAt);
    plan::put_le32(h + kCountAt, p.entries.size());
    if (!out.at(0) || !out.put(h, sizeof h)) return false;
    return Entries::put(p, out);
}

constexpr plan::Rules kWriter = {
    .key = "grp",
    .name_width = kNameWidth,
    .nul_in_name = true,
    .max_count = (0xFFFFFFFFu - kHeaderSize) / kEntrySize,
    .header_size = kHeaderSize,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Packed,
    .read_archive = read_archive,
    .read_entry = Entries::read_entry,
    .directory_size = Entries::directory_size,
    .encode = encode,
};

} // namespace

constexpr Format grp_format = {
    .name = "GRP (Duke3D)a",
    .title = "GRP",
    .recognised =
        "\"KenSilverman\" at the start; entries named by number\n(in L, P and X by their stored names)",
    .extension = "grp",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "grp",
    .writer = &kWriter,
};
static_assert(is_complete(grp_format));

} // namespace formats
