// swn (Swine): a 16-byte header, a directory of entries with names of their own length, then the data
// area, from whose start the stored offsets count.
#include <span>

#include <algorithm>
#include <vector>

#include "archive/formats/table.h"
#include "plan/fields.h"

namespace formats {
namespace {

// Header: five signature bytes, three not interpreted, "PACK", then the directory's length, whose lowest
// byte detection requires to be zero.
constexpr std::string_view kSignature("Sr\x1a\x1b\0", 5);
constexpr std::size_t kPackAt = 8;
constexpr std::string_view kPack("PACK\0", 5);
constexpr std::uint32_t kDirSizeAt = 12;
constexpr std::uint32_t kDirStart = 16; // the data area follows the directory
// Directory entry: u1 (8), name_len (8), the name, then offset (32), size (32), u2 (5 bytes).
constexpr std::size_t kEntryHeadSize = 2;
constexpr std::size_t kTailSize = 13;
constexpr std::size_t kTailOffsetAt = 0;
constexpr std::size_t kTailSizeAt = 4;
constexpr std::size_t kTailU2At = 8;

// Reads the 2-byte head of the entry at the stream's position and tells where the entry ends. An entry
// that would end beyond the archive ends the directory.
bool read_head(CVeskFiles& v, std::uint8_t (&head)[kEntryHeadSize], std::uint64_t& end) {
    const std::uint64_t pos = v.veskf.tell();
    if (!v.veskf.read_exact(head, kEntryHeadSize)) return false;
    end = pos + kEntryHeadSize + head[1] + kTailSize;
    return end <= v.VeskfInfo.filesize;
}

// Passes over the entry at the stream's position without reading its name.
bool skip_entry(CVeskFiles& v) {
    std::uint8_t head[kEntryHeadSize];
    std::uint64_t end = 0;
    if (!read_head(v, head, end)) return false;
    v.veskf.seek(end);
    return true;
}

bool detect(CVeskFiles&, const Head& head, int) {
    return head_is(head, 0, kSignature) && head_is(head, kPackAt, kPack);
}

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.lib_start = kDirStart;
    v.veskf.seek(kDirSizeAt);
    info.lib_size = 0;
    read_le32(v.veskf, info.lib_size);
    // 32-bit sum, as the entry step adds it to stored offsets; detection keeps lib_size below 0xFFFFFF01.
    info.data_start = info.lib_size + kDirStart;
    info.rec_len = 0;
    info.rec = &v.swineRec;
    info.name_len = CVeskFiles::kNameSize;
}

// Where the directory ends and the data area begins.
std::uint64_t directory_end(const CVeskFiles& v) { return std::uint64_t{v.VeskfInfo.lib_size} + kDirStart; }

// Passes over the entry at the stream's position; false where the directory ends: at its stated end, or at
// the first entry that does not lie inside the archive.
bool skip_directory_entry(CVeskFiles& v, std::uint64_t dir_end) {
    return v.veskf.tell() < dir_end && skip_entry(v);
}

// Every entry takes at least 15 bytes.
void count(CVeskFiles& v) {
    v.VeskfInfo.files_count = 0;
    const std::uint64_t dir_end = directory_end(v);
    v.veskf.seek(kDirStart);
    while (skip_directory_entry(v, dir_end)) ++v.VeskfInfo.files_count;
}

// Reads the entry at the stream's position into swineRec; a zero byte inside the name ends it early.
Walked read_entry(CVeskFiles& v) {
    CVeskFiles::s_swineRec& r = v.swineRec;
    std::uint8_t head[kEntryHeadSize];
    std::uint64_t end = 0;
    if (v.veskf.tell() >= directory_end(v) || !read_head(v, head, end)) return Walked::End;
    r.u1 = static_cast<std::int8_t>(head[0]);
    r.name_len = head[1];
    // Name and tail are taken from the stream's buffer in place when it holds them, as it nearly always
    // does: a listing reads every entry, and copying them out first would cost more than decoding them.
    // The name is copied in whole words, reading into the tail.
    static_assert(kTailSize >= 7);
    const std::span<const std::uint8_t> bytes = v.veskf.buffered();
    const std::uint8_t* tail = nullptr;
    std::uint8_t copied[kTailSize];
    if (bytes.size() >= std::size_t{r.name_len} + kTailSize) {
        copy_stored_name(r.name, bytes.data(), r.name_len);
        tail = bytes.data() + r.name_len;
        v.veskf.skip(static_cast<std::int64_t>(r.name_len + kTailSize));
    } else {
        // The entry lies inside the archive: only a failing or shrunk file ends it early.
        if (!v.veskf.read_exact(r.name.data(), r.name_len)) return Walked::Unreadable;
        r.name[r.name_len] = '\0';
        if (!v.veskf.read_exact(copied, kTailSize)) return Walked::Unreadable;
        tail = copied;
    }
    r.offset = le32(tail + kTailOffsetAt);
    r.size = le32(tail + kTailSizeAt);
    for (std::size_t i = 0; i < r.u2.size(); ++i) r.u2[i] = tail[kTailU2At + i];
    return Walked::Entry;
}

Walked walk(CVeskFiles& v, std::uint32_t n, bool continuation) {
    if (!continuation) {
        v.veskf.seek(v.VeskfInfo.lib_start);
        const std::uint64_t dir_end = directory_end(v);
        for (std::uint32_t i = 0; i < n; ++i)
            if (!skip_directory_entry(v, dir_end)) return Walked::End;
    }
    return read_entry(v);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    set_name(v, v.swineRec.name);
    v.FileRec.offset = v.swineRec.offset + v.VeskfInfo.data_start; // 32-bit, as stored offsets are
    v.FileRec.size = v.swineRec.size;
    return true;
}

// Writing. Canonical layout: the header, the directory, the entries' data in directory order. Detection
// wants the directory's length to be a multiple of 256 bytes, which its entries fill: the name fields of
// the last entries are lengthened with zero bytes (which end a name where it ended) until it is. A name
// field's length beyond its name is kept as "len"; u1 is "flag", u2 "tail", the header's three bytes after
// the signature "head".
constexpr std::size_t kLen = 1, kTailField = 2;
constexpr std::size_t kHeadAt = kSignature.size();
constexpr std::size_t kHeadWidth = kPackAt - kHeadAt; // 3
constexpr std::size_t kEntryFixed = kEntryHeadSize + kTailSize;
constexpr std::size_t kMaxName = 255;
constexpr std::uint64_t kDirAlign = 256;
// The flag stands first in an entry; the name field's length and the tail after the name are placed by
// the steps here, as the name's length moves the tail.
constexpr plan::FieldSpecs kEntryFields = {{{.key = "flag", .width = 1, .at = 0},
                                            {.key = "len", .width = 1},
                                            {.key = "tail", .width = 5, .bytes = true}}};
constexpr plan::FieldSpecs kArchiveFields = {
    {{.key = "head", .width = kHeadWidth, .bytes = true, .at = kHeadAt}}};
static_assert(plan::fields_fit(kEntryFields, kEntryHeadSize) && plan::fields_fit(kArchiveFields, kPackAt));

void read_archive(CVeskFiles& v, plan::Plan& p) {
    p.has_directory = true;
    p.directory = kDirStart;
    p.directory_bytes = v.VeskfInfo.lib_size;
    std::uint8_t b[kPackAt]{};
    v.veskf.read_at(0, b, sizeof b);
    plan::read_fields(p, kArchiveFields, b, p.field);
}

// The entry that ReadRec just read ends where the next one begins.
void read_entry(CVeskFiles& v, std::uint32_t, plan::Plan& p, plan::Entry& e) {
    const CVeskFiles::s_swineRec& r = v.swineRec;
    std::array<std::uint8_t, kEntryHeadSize + kMaxName> b{};
    v.veskf.read_at(v.recpos - kTailSize - r.name_len - kEntryHeadSize, b.data(),
                    kEntryHeadSize + r.name_len);
    e.name = p.keep(plan::field_name(b.data() + kEntryHeadSize, r.name_len));
    plan::read_entry_fields(p, kEntryFields, b.data(), e);
    if (r.name_len != e.name.size()) p.fields_for(e)[kLen] = {r.name_len, {}, true};
    p.fields_for(e)[kTailField] = {0, p.keep({reinterpret_cast<const char*>(r.u2.data()), r.u2.size()}),
                                   true};
}

// Each entry's name field length, the last ones lengthened until the directory is whole 256 bytes; false
// when they cannot be.
bool name_fields(const plan::Plan& p, std::vector<std::size_t>& len, std::uint64_t& size) {
    len.resize(p.entries.size());
    size = 0;
    for (std::size_t i = 0; i < len.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        len[i] =
            std::max<std::size_t>(e.name.size(), p.fields_of(e)[kLen].set ? p.fields_of(e)[kLen].number : 0);
        size += kEntryFixed + len[i];
    }
    std::uint64_t pad = (kDirAlign - size % kDirAlign) % kDirAlign;
    for (std::size_t i = len.size(); i-- > 0 && pad > 0;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxName - len[i], pad));
        len[i] += take;
        pad -= take;
        size += take;
    }
    return pad == 0;
}

std::uint64_t directory_size(const plan::Plan& p) {
    std::vector<std::size_t> len;
    std::uint64_t size = 0;
    name_fields(p, len, size);
    return size;
}

const char* check_plan(const plan::Plan& p) {
    std::vector<std::size_t> len;
    std::uint64_t size = 0;
    return name_fields(p, len, size)
               ? nullptr
               : "the directory cannot be made a multiple of 256 bytes, as detection wants: "
                 "the names leave no room to lengthen";
}

bool encode(const plan::Plan& p, plan::Out& out) {
    std::vector<std::size_t> len;
    std::uint64_t size = 0;
    if (!name_fields(p, len, size)) return false;
    std::uint8_t h[kDirStart]{};
    std::copy_n(kSignature.data(), kSignature.size(), h);
    plan::write_fields(p.field, kArchiveFields, h);
    std::copy_n(kPack.data(), 4, h + kPackAt);
    plan::put_le32(h + kDirSizeAt, size);
    if (!out.at(0) || !out.put(h, sizeof h)) return false;
    const std::uint64_t data_start = kDirStart + size;
    for (std::size_t i = 0; i < p.entries.size(); ++i) {
        const plan::Entry& e = p.entries[i];
        std::array<std::uint8_t, kEntryHeadSize + kMaxName + kTailSize> b{};
        plan::write_fields(p.fields_of(e), kEntryFields, b.data());
        b[1] = static_cast<std::uint8_t>(len[i]);
        plan::put_name(b.data() + kEntryHeadSize, e.name, static_cast<std::uint32_t>(len[i]));
        std::uint8_t* tail = b.data() + kEntryHeadSize + len[i];
        plan::put_le32(tail + kTailOffsetAt, e.placed - data_start); // 32-bit, as the reading adds it
        plan::put_le32(tail + kTailSizeAt, e.size);
        if (p.fields_of(e)[kTailField].set)
            std::copy_n(p.fields_of(e)[kTailField].bytes.data(), 5, tail + kTailU2At);
        if (!out.put(b.data(), kEntryFixed + len[i])) return false;
    }
    return true;
}

constexpr plan::Rules kWriter = {
    .key = "swn",
    .name_width = kMaxName,
    .nul_in_name = true,
    .max_count = 0xFFFFFFFFu / kEntryFixed,
    .header_size = kDirStart,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Anywhere,
    .fields = kEntryFields,
    .archive = kArchiveFields,
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
    .check_plan = check_plan,
};

} // namespace

constexpr Format swine_format = {
    .name = "swn (Swine)a",
    .title = "Swine",
    .recognised = "53 72 1A 1B 00 at the start, \"PACK\" and 0 at 8",
    .extension = "swn",
    .detect = detect,
    .header = header,
    .count = count,
    .walk = walk,
    .entry = entry,
    .word = "swine",
    .writer = &kWriter,
};
static_assert(is_complete(swine_format));

} // namespace formats
