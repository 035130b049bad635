// LBX archives: a trailer in the last six bytes gives the entry count and the offset of 20-byte entries.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Trailer: the entry count (16 bits), then the directory's offset (32 bits).
constexpr std::uint32_t kTrailerSize = 6;

// Directory entry: a name padded with spaces (a zero byte also ends it), the offset, the size.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_lbxRec::kSize; // 20
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kOffsetAt = 12;
constexpr std::size_t kSizeAt = 16;
static_assert(kSizeAt + 4 == kEntrySize);

// Known by its extension alone.
bool detect(CVeskFiles& v, const Head&, int) { return extension_is(v, "lbx"); }

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    if (info.filesize >= kTrailerSize) {
        v.veskf.seek(info.filesize - kTrailerSize);
        // The count is read unsigned, 0 to 65535: taken with its sign, a count with the top bit set would
        // become one above four thousand million.
        std::uint8_t count[2];
        if (v.veskf.read_exact(count, sizeof count)) info.files_count = le16(count);
        read_le32(v.veskf, info.lib_start);
    }
    set_fixed_entries(v, v.lbxRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_lbxRec& r = v.lbxRec;
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    take_entry(v, r);

    // The padding is the spaces after the last byte of the field that is not one; a zero byte counts as
    // not a space, so a name ended by a zero keeps its spaces, and only a full field is trimmed.
    std::size_t len = 0;
    while (len < kNameWidth && r.name[len] != '\0') ++len;
    if (len == kNameWidth)
        while (len > 0 && v.FileRec.name[len - 1] == ' ') v.FileRec.name[--len] = '\0';
    return true;
}

// Writing. Canonical layout: the entries' data in directory order, the directory, the trailer. A name is
// its twelve bytes as stored (spaces kept), zero-padded when shorter.

void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

using Entries = NamedEntries<kEntrySize, kNameAt, kNameWidth, kOffsetAt, kSizeAt>;

bool encode(const plan::Plan& p, plan::Out& out) {
    if (!out.at(p.placed_directory)) return false;
    if (!Entries::put(p, out)) return false;
    std::uint8_t t[kTrailerSize];
    plan::put_le16(t, static_cast<std::uint32_t>(p.entries.size()));
    plan::put_le32(t + 2, p.placed_directory);
    return out.at(p.total - kTrailerSize) && out.put(t, sizeof t);
}

constexpr plan::Rules kWriter = {
    .key = "lbx",
    .name_width = kNameWidth,
    .nul_in_name = true,
    .max_count = 0xFFFF,
    .header_size = 0,
    .trailer_size = kTrailerSize,
    .dir_place = plan::DirPlace::Anywhere,
    .data_place = plan::DataPlace::Anywhere,
    .read_archive = read_archive,
    .read_entry = Entries::read_entry,
    .directory_size = Entries::directory_size,
    .encode = encode,
};

} // namespace

constexpr Format lbx_format = {
    .name = "LBX (Gainax)",
    .title = "LBX",
    .recognised = "the extension .lbx",
    .extension = "lbx",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "lbx",
    .writer = &kWriter,
};
static_assert(is_complete(lbx_format));

} // namespace formats
