// IWAD and PWAD archives: one layout under two signatures, a count and the offset of 16-byte entries.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "IWAD" or "PWAD", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset
constexpr std::uint32_t kDirectoryAt = 8;
constexpr std::uint32_t kHeaderSize = 12;

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_ipwadRec::kSize; // 16
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kNameAt = 8;
constexpr std::size_t kNameWidth = 8;
static_assert(kNameAt + kNameWidth == kEntrySize);

bool detect_iwad(CVeskFiles&, const Head& head, int) { return head_is(head, 0, "IWAD"); }
bool detect_pwad(CVeskFiles&, const Head& head, int) { return head_is(head, 0, "PWAD"); }

void header(CVeskFiles& v) {
    read_count_and_directory(v, kCountAt);
    set_fixed_entries(v, v.ipwadRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_ipwadRec& r = v.ipwadRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    copy_field(r.name, b + kNameAt, kNameWidth);
    take_entry(v, r);
    return true;
}

// Writing. Canonical layout: the header, the entries' data in directory order, the directory after them.
// An empty entry's offset is where the next data would go.

void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

using Entries = NamedEntries<kEntrySize, kNameAt, kNameWidth, kOffsetAt, kSizeAt>;

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kHeaderSize];
    std::copy_n(p.type == CVeskFiles::veskftype_iwad ? "IWAD" : "PWAD", 4, h);
    plan::put_le32(h + kCountAt, p.entries.size());
    plan::put_le32(h + kDirectoryAt, p.placed_directory);
    if (!out.at(0) || !out.put(h, sizeof h) || !out.at(p.placed_directory)) return false;
    return Entries::put(p, out);
}

constexpr plan::Rules kWriter = {
    .key = "wad",
    .name_width = kNameWidth,
    .nul_in_name = true,
    .max_count = 0xFFFFFFFFu / kEntrySize,
    .header_size = kHeaderSize,
    .dir_place = plan::DirPlace::Anywhere,
    .data_place = plan::DataPlace::Anywhere,
    .read_archive = read_archive,
    .read_entry = Entries::read_entry,
    .directory_size = Entries::directory_size,
    .encode = encode,
};

} // namespace

constexpr Format iwad_format = {
    .name = "IWAD (id)a",
    .title = "IWAD",
    .recognised = "\"IWAD\" at the start",
    .extension = "wad",
    .detect = detect_iwad,
    .header = header,
    .entry = entry,
    .word = "iwad",
    .writer = &kWriter,
};
static_assert(is_complete(iwad_format));

constexpr Format pwad_format = {
    .name = "PWAD (id)a",
    .title = "PWAD",
    .recognised = "\"PWAD\" at the start",
    .extension = "wad",
    .detect = detect_pwad,
    .header = header,
    .entry = entry,
    .word = "pwad",
    .writer = &kWriter,
};
static_assert(is_complete(pwad_format));

} // namespace formats
