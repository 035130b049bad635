// WAD3 archives (texture wads): the WAD2 layout under its own signature, a count and the offset of
// 32-byte entries with the name last.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "WAD3", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset
constexpr std::uint32_t kDirectoryAt = 8;
constexpr std::uint32_t kHeaderSize = 12;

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

// Writing, as WAD2 is written. Canonical layout: the header, the entries' data in directory order, the
// directory after them. The unpacked size follows the entry's, and the type word is carried as it was.
constexpr std::size_t kFull = 0, kType = 1, kCompression = 2, kPad = 3;

void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

void read_entry(CVeskFiles& v, std::uint32_t n, plan::Entry& e) {
    std::uint8_t b[kEntrySize]{};
    raw_entry(v, n, b);
    e.name = plan::field_name(b + kNameAt, kNameWidth);
    e.field[kFull] = {le32(b + kUnpackedAt), {}, true};
    e.field[kType] = {b[kTypeWordAt], {}, true};
    e.field[kCompression] = {b[kTypeWordAt + 1], {}, true};
    e.field[kPad] = {le16(b + kTypeWordAt + 2), {}, true};
}

std::uint64_t directory_size(const plan::Plan& p) { return p.entries.size() * std::uint64_t{kEntrySize}; }

// The unpacked size follows the entry when its file changed and it was the stored size before.
std::uint64_t full_size(const plan::Entry& e) {
    if (!e.field[kFull].set) return e.size;
    const std::uint64_t full = e.field[kFull].number;
    return e.has_recorded && e.recorded != e.size && full == e.recorded ? e.size : full;
}

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kHeaderSize];
    std::copy_n("WAD3", 4, h);
    plan::put_le32(h + kCountAt, p.entries.size());
    plan::put_le32(h + kDirectoryAt, p.placed_directory);
    if (!out.at(0) || !out.put(h, sizeof h) || !out.at(p.placed_directory)) return false;
    for (const plan::Entry& e : p.entries) {
        std::uint8_t b[kEntrySize];
        plan::put_le32(b + kOffsetAt, e.placed);
        plan::put_le32(b + kSizeAt, e.size);
        plan::put_le32(b + kUnpackedAt, full_size(e));
        b[kTypeWordAt] = static_cast<std::uint8_t>(e.field[kType].number);
        b[kTypeWordAt + 1] = static_cast<std::uint8_t>(e.field[kCompression].number);
        plan::put_le16(b + kTypeWordAt + 2, static_cast<std::uint32_t>(e.field[kPad].number));
        plan::put_name(b + kNameAt, e.name, kNameWidth);
        if (!out.put(b, sizeof b)) return false;
    }
    return true;
}

constexpr plan::Rules kWriter = {
    .key = nullptr,
    .name_width = kNameWidth,
    .nul_in_name = true,
    .separator = '/',
    .max_count = 0xFFFFFFFFu / kEntrySize,
    .min_count = 0,
    .max_size = 0xFFFFFFFFu,
    .header_size = kHeaderSize,
    .trailer_size = 0,
    .prefix = 0,
    .last_to_end = false,
    .dir_place = plan::DirPlace::Anywhere,
    .data_place = plan::DataPlace::Anywhere,
    .fields = {{{.key = "full", .width = 4},
                {.key = "type", .width = 1},
                {.key = "compression", .width = 1},
                {.key = "pad", .width = 2}}},
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
};

} // namespace

constexpr Format wad3_format = {
    .name = "WAD3 (Half-Life)",
    .title = "WAD3",
    .recognised = "\"WAD3\" at the start, where nothing before matched",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "wad3",
    .writer = &kWriter,
};
static_assert(is_complete(wad3_format));

} // namespace formats
