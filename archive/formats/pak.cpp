// PAK (Quake) archives: the header points to a directory of 64-byte entries and gives its length.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "PACK", the directory's offset, the directory's length in bytes.
constexpr std::uint32_t kDirectoryOffsetAt = 4; // followed by the length
constexpr std::uint32_t kEntryShift = 6;        // length / 64 entries, the remainder ignored
constexpr std::uint32_t kLengthAt = 8;
constexpr std::uint32_t kHeaderSize = 12;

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

// Writing. Canonical layout: the header, the entries' data in directory order, the directory after them.
// A length that counts bytes past the last whole entry keeps them (the archive field "rest").

void read_archive(CVeskFiles& v, plan::Plan& p) {
    fixed_directory_at(v, p);
    std::uint8_t b[4]{};
    v.veskf.read_at(kLengthAt, b, sizeof b);
    const std::uint32_t rest = le32(b) % kEntrySize;
    if (rest != 0) p.field[0] = {rest, {}, true};
}

using Entries = NamedEntries<kEntrySize, kNameAt, kNameWidth, kOffsetAt, kSizeAt>;

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kHeaderSize];
    std::copy_n("PACK", 4, h);
    plan::put_le32(h + kDirectoryOffsetAt, p.placed_directory);
    plan::put_le32(h + kLengthAt, Entries::directory_size(p) + (p.field[0].set ? p.field[0].number : 0));
    if (!out.at(0) || !out.put(h, sizeof h) || !out.at(p.placed_directory)) return false;
    return Entries::put(p, out);
}

constexpr plan::Rules kWriter = {
    .key = "pak",
    .name_width = kNameWidth,
    .nul_in_name = true,
    .zero_ended = true,
    .separator = '/',
    .max_count = 0xFFFFFFFFu / kEntrySize,
    .header_size = kHeaderSize,
    .dir_place = plan::DirPlace::Anywhere,
    .data_place = plan::DataPlace::Anywhere,
    .archive = {{{.key = "rest", .width = 1}}}, // worked out from the directory's length
    .read_archive = read_archive,
    .read_entry = Entries::read_entry,
    .directory_size = Entries::directory_size,
    .encode = encode,
};

} // namespace

constexpr Format pak_format = {
    .name = "PAK (Quake)",
    .title = "Quake PAK",
    .recognised = "\"PACK\" at the start",
    .extension = "pak",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "pak",
    .writer = &kWriter,
};
static_assert(is_complete(pak_format));

} // namespace formats
