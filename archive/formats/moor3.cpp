// DAT (Moorhuhn3) archives: a 64-byte header and 64-byte entries up to one named "****" or the data.
#include <cstring>
#include <string_view>

#include "archive/formats/table.h"

namespace formats {
namespace {

// The header has the layout of an entry: the signature opens its name field, and its offset field holds
// where the stored data begin.
constexpr std::string_view kSignature("MH3 V1.0 \0", 10);
constexpr std::uint32_t kEntrySize = CVeskFiles::s_moor3Rec::kSize; // 64
constexpr std::uint32_t kDirectoryAt = kEntrySize;
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 48;
constexpr std::size_t kOffsetAt = 48;
constexpr std::size_t kSizeAt = 52;
constexpr std::size_t kUAt = 56; // two words, not interpreted
constexpr std::string_view kLastName = "****";

// The name field holds "****" and its terminator: compared at once, as the count at open looks at every
// entry.
bool is_last_name(const std::uint8_t* b) {
    static_assert(kLastName.size() < kNameWidth);
    return std::memcmp(b + kNameAt, kLastName.data(), kLastName.size()) == 0 &&
           b[kNameAt + kLastName.size()] == 0;
}

void decode(CVeskFiles::s_moor3Rec& r, const std::uint8_t* b) {
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.u[0] = le32(b + kUAt);
    r.u[1] = le32(b + kUAt + 4);
}

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, kSignature); }

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.lib_start = kDirectoryAt;
    std::uint8_t b[kEntrySize];
    v.veskf.seek(0);
    if (v.veskf.read_exact(b, sizeof b)) {
        decode(v.moor3Rec, b);
        info.data_start = v.moor3Rec.offset;
    }
    set_fixed_entries(v, v.moor3Rec, kNameWidth);
}

// Whether the entry just read, whose bytes are at `b`, is the last: the one named "****", or the first that
// reaches the data. The stream stands after it.
bool is_last(const CVeskFiles& v, const std::uint8_t* b) {
    return is_last_name(b) || v.veskf.tell() >= v.VeskfInfo.data_start;
}

// Counts the entries: from the first on until the last, inclusive; a short read at the archive's end stops
// the walk without counting.
void count(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.files_count = 0;
    v.veskf.seek(kDirectoryAt);
    // Only the last entry counted is decoded (into moor3Rec, as the walk leaves it): the count looks at
    // every entry, and a failed read may have written over part of b.
    std::uint8_t b[kEntrySize];
    std::uint8_t last[kEntrySize];
    bool counted = false;
    while (v.veskf.read_exact(b, sizeof b)) {
        std::memcpy(last, b, sizeof last);
        counted = true;
        ++info.files_count;
        if (is_last(v, b)) break;
    }
    if (counted) decode(v.moor3Rec, last);
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    CVeskFiles::s_moor3Rec& r = v.moor3Rec;
    const std::uint8_t* b = v.entry_at;
    decode(r, b);
    take_entry(v, r);
    if (v.VeskfInfo.count_pending != 0 && is_last(v, b)) count_is(v, n + 1);
    return true;
}

// Writing. Canonical layout: the header, the directory, the entries' data in directory order. The header's
// bytes besides the data start are kept as stored ("head", "tail"); the data start is kept while the
// directory is and the reading still ends with it (a reading that ended at "****" or at the archive's end
// would run on into a renamed entry or data laid out anew), and is otherwise the directory's end, where the
// reading then stops.
constexpr std::size_t kHead = 0, kDataStart = 1, kTail = 2;
constexpr std::size_t kU1 = 0, kU2 = 1;
constexpr std::size_t kHeadWidth = kOffsetAt;            // 48
constexpr std::size_t kTailAt = kSizeAt;                 // 52
constexpr std::size_t kTailWidth = kEntrySize - kTailAt; // 12

void read_archive(CVeskFiles& v, plan::Plan& p) {
    fixed_directory_at(v, p);
    std::uint8_t b[kEntrySize]{};
    v.veskf.read_at(0, b, sizeof b);
    p.field[kHead] = {0, p.keep({reinterpret_cast<const char*>(b), kHeadWidth}), true};
    p.field[kDataStart] = {le32(b + kOffsetAt), {}, true};
    p.field[kTail] = {0, p.keep({reinterpret_cast<const char*>(b + kTailAt), kTailWidth}), true};
}

void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
    std::uint8_t b[kEntrySize]{};
    raw_entry(v, n, b);
    e.name = p.keep(plan::field_name(b + kNameAt, kNameWidth));
    p.fields_for(e)[kU1] = {le32(b + kUAt), {}, true};
    p.fields_for(e)[kU2] = {le32(b + kUAt + 4), {}, true};
}

std::uint64_t directory_size(const plan::Plan& p) { return p.entries.size() * std::uint64_t{kEntrySize}; }

bool stars_name(std::string_view name) {
    return name.size() >= kLastName.size() && name.compare(0, kLastName.size(), kLastName) == 0 &&
           (name.size() == kLastName.size() || name[kLastName.size()] == '\0');
}

// The reading ends at an entry named "****": one that stands before others would hide them.
const char* check_place(const plan::Plan& p, std::size_t i) {
    return stars_name(p.entries[i].name) && i + 1 < p.entries.size()
               ? "an entry named **** ends the directory: the entries after it would not be read"
               : nullptr;
}

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kEntrySize]{};
    if (p.field[kHead].set)
        std::copy_n(p.field[kHead].bytes.data(), kHeadWidth, h);
    else
        std::copy_n(kSignature.data(), kSignature.size(), h);
    if (p.field[kTail].set) std::copy_n(p.field[kTail].bytes.data(), kTailWidth, h + kTailAt);
    const std::uint64_t dir_end = kDirectoryAt + directory_size(p);
    const bool dir_kept = p.has_directory && p.directory_bytes == directory_size(p);
    const std::uint64_t recorded = p.field[kDataStart].number;
    // Past the directory's end the reading must still stop: at the entry named ****, or at the archive's
    // end before another entry.
    const bool ends = recorded == dir_end || (!p.entries.empty() && stars_name(p.entries.back().name)) ||
                      p.total < dir_end + kEntrySize;
    plan::put_le32(h + kOffsetAt,
                   p.field[kDataStart].set && dir_kept && recorded >= dir_end && ends ? recorded : dir_end);
    if (!out.at(0) || !out.put(h, sizeof h)) return false;
    for (const plan::Entry& e : p.entries) {
        std::uint8_t b[kEntrySize];
        plan::put_name(b + kNameAt, e.name, kNameWidth);
        plan::put_le32(b + kOffsetAt, e.placed);
        plan::put_le32(b + kSizeAt, e.size);
        plan::put_le32(b + kUAt, p.fields_of(e)[kU1].number);
        plan::put_le32(b + kUAt + 4, p.fields_of(e)[kU2].number);
        if (!out.put(b, sizeof b)) return false;
    }
    return true;
}

constexpr plan::Rules kWriter = {
    .name_width = kNameWidth,
    .nul_in_name = true,
    .max_count = (0xFFFFFFFFu - kDirectoryAt) / kEntrySize,
    .header_size = kDirectoryAt,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Anywhere,
    .fields = {{{.key = "u1", .width = 4}, {.key = "u2", .width = 4}}},
    .archive = {{{.key = "head", .width = kHeadWidth, .bytes = true},
                 {.key = "data", .width = 4},
                 {.key = "tail", .width = kTailWidth, .bytes = true}}},
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .check_place = check_place,
    .encode = encode,
};

} // namespace

constexpr Format moor3_format = {
    .name = "DAT (Moorhuhn3)b",
    .title = "DAT",
    .recognised = "\"MH3 V1.0 \" and a zero byte at the start",
    .extension = "dat",
    .detect = detect,
    .header = header,
    .count = count,
    .entry = entry,
    .word = "dat",
    .writer = &kWriter,
};
static_assert(is_complete(moor3_format));

} // namespace formats
