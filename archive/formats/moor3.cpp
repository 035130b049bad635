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
    .unwritten = "its layout is not written yet",
};
static_assert(is_complete(moor3_format));

} // namespace formats
