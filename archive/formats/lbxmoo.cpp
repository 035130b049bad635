// LBX of offsets: a count, the signature AD FE 00 00, a version, then count + 1 offsets; entry n runs from
// offset n to offset n + 1. Some archives name their entries in a table at 0x200.
#include "archive/formats/table.h"
#include "plan/fields.h"

namespace formats {
namespace {

constexpr std::size_t kCountAt = 0;
constexpr std::string_view kSignature("\xAD\xFE\0\0", 4);
constexpr std::size_t kSignatureAt = 2;
constexpr std::uint32_t kOffsetsAt = 8;
constexpr std::uint32_t kWordSize = CVeskFiles::s_lbxmooRec::kSize; // 4

// The name table: a 32-byte record per entry, a name of up to nine characters (a zero byte ends a shorter
// one), then a description that plays no part here.
constexpr std::uint32_t kNamesAt = 0x200;
constexpr std::uint32_t kNameRecordSize = 32;
constexpr std::size_t kNameWidth = 9;

// Where the offset table ends: count + 1 words from kOffsetsAt.
std::uint64_t table_end(std::uint32_t count) { return kOffsetsAt + std::uint64_t{kWordSize} * (count + 1); }

// The offsets lie within the archive, after the table, and never decrease: every entry is a run of the
// archive's own bytes. Reads the whole table once (at most 65536 words).
bool offsets_sound(CVeskFiles& v, std::uint32_t count) {
    const std::uint64_t size = v.VeskfInfo.filesize;
    if (table_end(count) > size || !v.veskf.seek(kOffsetsAt)) return false;
    std::uint64_t previous = table_end(count);
    for (std::uint32_t k = 0; k <= count; ++k) {
        std::uint32_t offset = 0;
        if (!read_le32(v.veskf, offset) || offset < previous || offset > size) return false;
        previous = offset;
    }
    return true;
}

// Whether the trailer reading of an archive named .lbx is sound: a directory of at least one entry that
// fits before the trailer, entries whose data lie within the archive, and some entry that holds data. A
// file of this layout read that way gives a handful of empty entries or ones beyond the archive's end.
bool trailer_reading_sound(CVeskFiles& v) {
    constexpr std::uint32_t kTrailerSize = 6;
    constexpr std::uint32_t kEntrySize = CVeskFiles::s_lbxRec::kSize; // 20
    const std::uint64_t size = v.VeskfInfo.filesize;
    std::uint8_t trailer[kTrailerSize];
    if (size < kTrailerSize ||
        v.veskf.read_at(size - kTrailerSize, trailer, sizeof trailer) != sizeof trailer)
        return false;
    const std::uint32_t count = le16(trailer);
    const std::uint32_t at = le32(trailer + 2);
    if (count == 0 || at > size - kTrailerSize ||
        std::uint64_t{kEntrySize} * count > size - kTrailerSize - at)
        return false;
    bool holds_data = false;
    v.veskf.seek(at);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint8_t b[kEntrySize];
        if (!v.veskf.read_exact(b, sizeof b)) return false;
        const std::uint32_t offset = le32(b + 12);
        const std::uint32_t length = le32(b + 16);
        if (offset > size || length > size - offset) return false;
        holds_data = holds_data || length != 0;
    }
    return holds_data;
}

// Detected after the extension tests, so that the signature wins over `lbx` (and `vol`), but only with a
// sound offset table; an archive named .lbx that the trailer reading takes soundly stays with that
// reading.
bool detect(CVeskFiles& v, const Head& head, int so_far) {
    if (!head_is(head, kSignatureAt, kSignature)) return false;
    if (!offsets_sound(v, le16(head.data() + kCountAt))) return false;
    return !(so_far == CVeskFiles::veskftype_lbx && trailer_reading_sound(v));
}

// The name table: as many records as fit between 0x200 and the first entry's data, at most one per
// entry; the entries after them have none. It counts when the offsets end before it and every record holds
// printable characters up to its zero byte (or the field's end), one of them at least a name. Gives the
// number of named entries, 0 for none.
std::uint32_t name_records(CVeskFiles& v, std::uint32_t count, std::uint32_t first_data) {
    if (count == 0 || table_end(count) > kNamesAt || first_data < kNamesAt + kNameRecordSize) return 0;
    const std::uint32_t records = std::min(count, (first_data - kNamesAt) / kNameRecordSize);
    bool any = false;
    v.veskf.seek(kNamesAt);
    for (std::uint32_t k = 0; k < records; ++k) {
        std::uint8_t record[kNameRecordSize];
        if (!v.veskf.read_exact(record, sizeof record)) return 0;
        for (std::size_t i = 0; i < kNameWidth && record[i] != 0; ++i) {
            if (record[i] < 0x20 || record[i] > 0x7E) return 0;
            any = true;
        }
    }
    return any ? records : 0;
}

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    std::uint8_t b[kOffsetsAt + kWordSize];
    v.veskf.seek(0);
    const bool read = v.veskf.read_exact(b, sizeof b);
    info.files_count = read ? le16(b + kCountAt) : 0;
    info.lib_start = kOffsetsAt;
    v.lbxmoo_named = read ? name_records(v, info.files_count, le32(b + kOffsetsAt)) : 0;
    set_fixed_entries(v, v.lbxmooRec, v.lbxmoo_named != 0 ? kNameWidth : 0);
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    CVeskFiles::s_lbxmooRec& r = v.lbxmooRec;
    r.offset = le32(v.entry_at);
    // The entry ends where the next begins: the word after this one, which the table always holds.
    std::uint8_t next[kWordSize];
    const std::uint64_t next_at = kOffsetsAt + std::uint64_t{kWordSize} * (n + 1);
    if (v.veskf.read_at(next_at, next, sizeof next) != sizeof next) return false;
    r.size = le32(next) - r.offset; // the table does not decrease: no wrap
    r.name[0] = '\0';
    if (n < v.lbxmoo_named) {
        std::uint8_t field[kNameWidth];
        const std::uint64_t at = kNamesAt + std::uint64_t{kNameRecordSize} * n;
        if (v.veskf.read_at(at, field, sizeof field) == sizeof field) copy_field(r.name, field, kNameWidth);
    }
    if (r.name[0] != '\0') {
        set_name(v, r.name);
    } else {
        default_name(v, n);
    }
    v.FileRec.offset = r.offset;
    v.FileRec.size = r.size;
    return true;
}

// Writing. The only layout: the header, the offsets, the entries' data in directory order with no room
// between (an entry ends where the next begins). Names are not written: the name table's place and records
// are known from one description alone, so its bytes are kept as stored (a gap after the offsets) while the
// first entry's data stay where they were, and a new archive has none (its entries take default names).
constexpr std::size_t kEnd = 1;
constexpr std::uint32_t kVersionAt = 6;
// The end offset is the table's last word, placed by the steps here (kept only where no entry gives it).
constexpr plan::FieldSpecs kArchiveFields = {
    {{.key = "version", .width = 2, .at = kVersionAt}, {.key = "end", .width = 4}}};
static_assert(plan::fields_fit(kArchiveFields, kOffsetsAt));

void read_archive(CVeskFiles& v, plan::Plan& p) {
    std::uint8_t b[kOffsetsAt + kWordSize]{};
    v.veskf.read_at(0, b, sizeof b);
    plan::read_fields(p, kArchiveFields, b, p.field);
    // With no entries, the one offset (where no data end) is kept as it was.
    if (v.VeskfInfo.files_count == 0) p.field[kEnd] = {le32(b + kOffsetsAt), {}, true};
    p.has_directory = true;
    p.directory = kOffsetsAt;
    p.directory_bytes = table_end(v.VeskfInfo.files_count) - kOffsetsAt;
}

std::uint64_t directory_size(const plan::Plan& p) {
    return (p.entries.size() + 1) * std::uint64_t{kWordSize};
}

bool encode(const plan::Plan& p, plan::Out& out) {
    std::uint8_t h[kOffsetsAt]{};
    plan::put_le16(h + kCountAt, static_cast<std::uint32_t>(p.entries.size()));
    std::copy_n(kSignature.data(), kSignature.size(), h + kSignatureAt);
    plan::write_fields(p.field, kArchiveFields, h);
    if (!out.at(0) || !out.put(h, sizeof h)) return false;
    std::uint8_t w[kWordSize];
    for (const plan::Entry& e : p.entries) {
        plan::put_le32(w, e.placed);
        if (!out.put(w, sizeof w)) return false;
    }
    // The end of the last entry; with none, the end of the table, or the offset recorded where the archive
    // still reaches it.
    const std::uint64_t table = kOffsetsAt + directory_size(p);
    const std::uint64_t recorded = p.field[kEnd].number;
    std::uint64_t end = table;
    if (!p.entries.empty())
        end = p.entries.back().placed + p.entries.back().size;
    else if (p.field[kEnd].set && recorded >= table && recorded <= p.total)
        end = recorded;
    plan::put_le32(w, end);
    return out.put(w, sizeof w);
}

constexpr plan::Rules kWriter = {
    .name_width = 0,
    .nul_in_name = false,
    .max_count = 0xFFFF,
    .header_size = kOffsetsAt,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Packed,
    .archive = kArchiveFields,
    .read_archive = read_archive,
    .read_entry = nullptr,
    .directory_size = directory_size,
    .encode = encode,
};

} // namespace

constexpr Format lbxmoo_format = {
    .name = "LBX (MoO/MoM)",
    .title = "MoO/MoM LBX",
    .recognised = "AD FE 00 00 at 2 and sound offsets; beats .lbx and .vol\n(an .lbx that LBX (Gainax) reads "
                  "soundly stays that)",
    .extension = "lbx",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "lbxmoo",
    .writer = &kWriter,
};
static_assert(is_complete(lbxmoo_format));

} // namespace formats
