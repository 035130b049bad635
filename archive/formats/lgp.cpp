// LGP archives: a counted directory of 27-byte entries; each stored file's length lies in its data record.
#include "archive/formats/table.h"

namespace formats {
namespace {

// Header: two zero bytes and "SQUARESOFT", then the entry count.
constexpr std::string_view kSignature("\0\0SQUARESOFT", 12);
constexpr std::uint32_t kCountAt = 12;
constexpr std::uint32_t kDirectoryAt = 16;

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_lgpRec::kSize; // 27
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kNameWidth = 20;
constexpr std::size_t kOffsetAt = 20;
constexpr std::size_t kInfoAt = 24;
constexpr std::size_t kInfoSize = 3; // carried, not interpreted
static_assert(kInfoAt + kInfoSize == kEntrySize);

// Data record at the entry's offset: 20 bytes not read, the length, then the data.
constexpr std::uint32_t kRecordLengthAt = 20;
constexpr std::uint32_t kRecordDataAt = 24;

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, kSignature); }

void header(CVeskFiles& v) {
    v.veskf.seek(kCountAt);
    read_le32(v.veskf, v.VeskfInfo.files_count);
    v.VeskfInfo.lib_start = kDirectoryAt;
    set_fixed_entries(v, v.lgpRec, kNameWidth);
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_lgpRec& r = v.lgpRec;
    copy_field(r.name, b + kNameAt, kNameWidth);
    r.offset = le32(b + kOffsetAt);
    for (std::size_t i = 0; i < kInfoSize; ++i) r.info[i] = b[kInfoAt + i];

    set_name(v, r.name);
    v.FileRec.offset = r.offset + kRecordDataAt; // a 32-bit field, as every stored offset

    // The length must lie inside the archive. Measured without wrapping: a record offset within 24 bytes
    // of 4 GiB lies beyond any archive, and a wrapped sum would take the length from the header.
    const std::uint64_t data_at = std::uint64_t{r.offset} + kRecordDataAt;
    if (data_at >= v.VeskfInfo.filesize) return false;

    // Read beside the directory without moving the stream, which stays at the start of entry n + 1.
    std::uint8_t length[4];
    if (v.veskf.read_at(std::uint64_t{r.offset} + kRecordLengthAt, length, sizeof length) != sizeof length) {
        v.Fail(CVeskFiles::s_Fault::EntryUnreadable, "ReadRec: lgp read filesize", n, v.veskf.read_error());
        return false;
    }
    v.FileRec.size = le32(length);
    return true;
}

} // namespace

constexpr Format lgp_format = {
    .name = "LGP (FF7)",
    .title = "LGP",
    .recognised = "00 00 \"SQUARESOFT\" at the start",
    .extension = "lgp",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "lgp",
    .unwritten = "its game reads a lookup table and a closing text that the program does not know",
};
static_assert(is_complete(lgp_format));

} // namespace formats
