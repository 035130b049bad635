// DAT of the Moorhuhn jump-and-run games and Kart 2: a 64-byte header (the signature in a 32-byte field,
// then the entry count), then 128-byte entries of a 104-byte name, the data's offset and its size.
#include <string_view>

#include "archive/formats/table.h"
#include "plan/fields.h"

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

// Writing. Canonical layout: the header, the directory, the entries' data in directory order. The header's
// signature field ("signature") and its bytes after the count ("tail") are kept as stored, and so are the
// 16 bytes after each entry's size ("rest").
constexpr std::size_t kSignatureWidth = kCountAt;
constexpr std::size_t kTailAt = kCountAt + 4;
constexpr std::size_t kTailWidth = kDirectoryAt - kTailAt; // 28
constexpr std::size_t kRestAt = kSizeAt + 4;
constexpr std::size_t kRestWidth = CVeskFiles::s_moorjnrRec::kSize - kRestAt; // 16
constexpr std::uint32_t kEntrySize = CVeskFiles::s_moorjnrRec::kSize;
constexpr plan::FieldSpecs kEntryFields = {
    {{.key = "rest", .width = kRestWidth, .bytes = true, .at = kRestAt}}};
constexpr plan::FieldSpecs kArchiveFields = {
    {{.key = "signature", .width = kSignatureWidth, .bytes = true, .at = 0},
     {.key = "tail", .width = kTailWidth, .bytes = true, .at = kTailAt}}};
static_assert(plan::fields_fit(kEntryFields, kEntrySize) && plan::fields_fit(kArchiveFields, kDirectoryAt));

void read_archive(CVeskFiles& v, plan::Plan& p) {
    fixed_directory_at(v, p);
    std::uint8_t b[kDirectoryAt]{};
    v.veskf.read_at(0, b, sizeof b);
    plan::read_fields(p, kArchiveFields, b, p.field);
}

void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
    std::uint8_t b[kEntrySize]{};
    raw_entry(v, n, b);
    e.name = p.keep(plan::field_name(b, kNameWidth));
    plan::read_entry_fields(p, kEntryFields, b, e);
}

std::uint64_t directory_size(const plan::Plan& p) { return p.entries.size() * std::uint64_t{kEntrySize}; }

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kDirectoryAt]{};
    std::copy_n("MHJNR-XXL", 9, h); // where the manifest gives no signature
    plan::write_fields(p.field, kArchiveFields, h);
    plan::put_le32(h + kCountAt, p.entries.size());
    if (!out.at(0) || !out.put(h, sizeof h)) return false;
    for (const plan::Entry& e : p.entries) {
        std::uint8_t b[kEntrySize]{};
        plan::put_name(b, e.name, kNameWidth);
        plan::put_le32(b + kOffsetAt, e.placed);
        plan::put_le32(b + kSizeAt, e.size);
        plan::write_fields(p.fields_of(e), kEntryFields, b);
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
    .fields = kEntryFields,
    .archive = kArchiveFields,
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
};

} // namespace

constexpr Format moorjnr_format = {
    .name = "DAT (Moorhuhn JnR)",
    .title = "Moorhuhn JnR DAT",
    .recognised = "\"MHJNR-XXL\", \"MHJNR-XS\" or \"Moorhuhn Kart 2\", a zero",
    .extension = "dat",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "datjnr",
    .writer = &kWriter,
};
static_assert(is_complete(moorjnr_format));

} // namespace formats
