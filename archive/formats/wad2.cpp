// WAD2 archives: the header gives the entry count and the offset of a directory of 32-byte entries.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: "WAD2", the entry count, the directory's offset.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset
constexpr std::uint32_t kDirectoryAt = 8;
constexpr std::uint32_t kHeaderSize = 12;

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

// Writing. Canonical layout: the header, the entries' data in directory order, the directory after them.
// u1 is the entry's full size (as the game reads it: "full"), u2 its type, compression and two pad bytes.
constexpr std::size_t kFull = 0, kType = 1, kCompression = 2, kPad = 3;

void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

void read_entry(CVeskFiles& v, std::uint32_t n, plan::Entry& e) {
    std::uint8_t b[kEntrySize]{};
    raw_entry(v, n, b);
    e.name = plan::field_name(b + kNameAt, kNameWidth);
    e.field[kFull] = {le32(b + kU1At), {}, true};
    e.field[kType] = {b[kU2At], {}, true};
    e.field[kCompression] = {b[kU2At + 1], {}, true};
    e.field[kPad] = {le16(b + kU2At + 2), {}, true};
}

std::uint64_t directory_size(const plan::Plan& p) { return p.entries.size() * std::uint64_t{kEntrySize}; }

// The full size follows the entry when its file changed and it was the stored size before.
std::uint64_t full_size(const plan::Entry& e) {
    if (!e.field[kFull].set) return e.size;
    const std::uint64_t full = e.field[kFull].number;
    return e.has_recorded && e.recorded != e.size && full == e.recorded ? e.size : full;
}

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kHeaderSize];
    std::copy_n("WAD2", 4, h);
    plan::put_le32(h + kCountAt, p.entries.size());
    plan::put_le32(h + kDirectoryAt, p.placed_directory);
    if (!out.at(0) || !out.put(h, sizeof h) || !out.at(p.placed_directory)) return false;
    for (const plan::Entry& e : p.entries) {
        std::uint8_t b[kEntrySize];
        plan::put_le32(b + kOffsetAt, e.placed);
        plan::put_le32(b + kSizeAt, e.size);
        plan::put_le32(b + kU1At, full_size(e));
        b[kU2At] = static_cast<std::uint8_t>(e.field[kType].number);
        b[kU2At + 1] = static_cast<std::uint8_t>(e.field[kCompression].number);
        plan::put_le16(b + kU2At + 2, static_cast<std::uint32_t>(e.field[kPad].number));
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

constexpr Format wad2_format = {
    .name = "WAD2 (id)b",
    .title = "WAD2",
    .recognised = "\"WAD2\" at the start",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "wad2",
    .writer = &kWriter,
};
static_assert(is_complete(wad2_format));

} // namespace formats
