// DAT of the Moorhuhn jump-and-run games and Kart 2: a 64-byte header (the signature in a 32-byte field,
// then the entry count), then 128-byte entries of a 104-byte name, the data's offset and its size.
#include <string_view>

#include "archive/formats/table.h"

namespace formats {
namespace {

constexpr std::uint32_t kCountAt = 32;
constexpr std::uint32_t kDirectoryAt = 64;
constexpr std::size_t kNameWidth = 104;
constexpr std::size_t kOffsetAt = 104;
constexpr std::size_t kSizeAt = 108; // then 16 bytes not interpreted
static_assert(kSizeAt + 4 + 16 == CVeskFiles::s_moorjnrRec::kSize);

// Each signature ends with its zero byte.
bool detect(CVeskFiles&, const Head& head, int) {
    for (std::string_view s : {std::string_view("MHJNR-XXL\0", 10), std::string_view("MHJNR-XS\0", 9),
                               std::string_view("Moorhuhn Kart 2\0", 16)})
        if (head_is(head, 0, s)) return true;
    return false;
}

void header(CVeskFiles& v) {
    v.veskf.seek(kCountAt);
    read_le32(v.veskf, v.VeskfInfo.files_count);
    v.VeskfInfo.lib_start = kDirectoryAt;
    set_fixed_entries(v, v.moorjnrRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_moorjnrRec& r = v.moorjnrRec;
    copy_field(r.name, b, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    take_entry(v, r);
    return true;
}

} // namespace

constexpr Format moorjnr_format = {
    .name = "DAT (Moorhuhn JnR)",
    .title = "Moorhuhn JnR DAT",
    .recognised = "\"MHJNR-XXL\", \"MHJNR-XS\" or \"Moorhuhn Kart 2\", a zero",
    .extension = "dat",
    .detect = detect,
    .header = header,
    .entry = entry,
};
static_assert(is_complete(moorjnr_format));

} // namespace formats
