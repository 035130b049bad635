// WTN: a signed header, scrambled data and, at the end of the archive, a flat directory tree whose
// directory and file entries each carry a name of their own length.
#include <algorithm>
#include <span>

#include "archive/formats/table.h"

namespace formats {
namespace {

// Archive header: the signature (55 characters and a zero byte), 4 bytes not interpreted, the directory's
// offset.
constexpr char kSignature[] = "MUDGE4.008/19/2000Copyright by Witan Entertainment B.V.";
constexpr std::uint32_t kSignatureSize = sizeof kSignature;
static_assert(kSignatureSize == kHeadSize, "detection compares the whole head, the zero byte included");
constexpr std::uint32_t kDirOffsetAt = kSignatureSize + 4;
// Directory entry: rec_type (32), u1 (8), name_len (32), the name, then a tail.
constexpr std::size_t kEntryHeadSize = 9;
constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kU1At = 4;
constexpr std::size_t kNameLenAt = 5;
constexpr std::int32_t kDirectoryType = 1;
constexpr std::size_t kDirTailSize = 4;   // subfiles_count
constexpr std::size_t kFileTailSize = 16; // a word not interpreted, offset, size, u2
constexpr std::size_t kTailOffsetAt = 4;
constexpr std::size_t kTailSizeAt = 8;
constexpr std::size_t kTailU2At = 12;
// Scrambling of a file entry's values, and of every stored data byte.
constexpr std::uint32_t kOffsetMask = 0xDDCB7981u;
constexpr std::uint32_t kSizeMask = 0x6080BBACu;
constexpr std::uint8_t kDataMask = 0x88;
// Of a longer stored name the first 255 characters are kept.
constexpr std::uint32_t kNameKeep = CVeskFiles::kNameSize - 1;

std::size_t tail_size(std::int32_t rec_type) {
    return rec_type == kDirectoryType ? kDirTailSize : kFileTailSize;
}

// The 9-byte head of an entry, decoded.
struct EntryHead {
    std::int32_t rec_type = 0;
    std::uint8_t u1 = 0;
    std::uint32_t name_len = 0;
};

// Reads the 9-byte head of the entry at the stream's position and tells where the entry ends. An entry that
// cannot be read whole, or that would end beyond the archive, ends the directory. Decoded in the stream's
// buffer itself when it holds the head: the count at open and the listing read every entry's head.
bool read_head(CVeskFiles& v, EntryHead& head, std::uint64_t& end) {
    const std::uint64_t pos = v.veskf.tell();
    if (pos >= v.VeskfInfo.filesize) return false;
    std::uint8_t copied[kEntryHeadSize];
    const std::uint8_t* b = copied;
    const std::span<const std::uint8_t> bytes = v.veskf.buffered();
    if (bytes.size() >= kEntryHeadSize) {
        b = bytes.data();
        v.veskf.skip(kEntryHeadSize);
    } else if (!v.veskf.read_exact(copied, kEntryHeadSize)) {
        return false;
    }
    head.rec_type = static_cast<std::int32_t>(le32(b + kTypeAt));
    head.u1 = b[kU1At];
    head.name_len = le32(b + kNameLenAt);
    end = pos + kEntryHeadSize + head.name_len + tail_size(head.rec_type);
    return end <= v.VeskfInfo.filesize;
}

// Passes over the entry at the stream's position, telling whether it is a file entry. Names and tails are
// skipped, not read: the entry is known to lie inside the archive.
bool skip_entry(CVeskFiles& v, bool& is_file) {
    EntryHead head;
    std::uint64_t end = 0;
    if (!read_head(v, head, end)) return false;
    v.veskf.seek(end);
    is_file = head.rec_type != kDirectoryType;
    return true;
}

bool detect(CVeskFiles&, const Head& head, int) {
    return head_is(head, 0, std::string_view(kSignature, kSignatureSize));
}

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    v.veskf.seek(kDirOffsetAt);
    info.lib_start = 0;
    read_le32(v.veskf, info.lib_start);
    info.rec_len = 0;
    info.rec = &v.wtnRec;
    info.name_len = CVeskFiles::kNameSize;
}

// The file entries up to the first entry that does not lie inside the archive; directory entries take no
// number.
void count(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    v.veskf.seek(info.lib_start);
    info.files_count = 0;
    bool is_file = false;
    while (skip_entry(v, is_file))
        if (is_file) ++info.files_count;
}

// Reads the entry at the stream's position into wtnRec, its name included.
Walked read_entry(CVeskFiles& v) {
    CVeskFiles::s_wtnRec& r = v.wtnRec;
    EntryHead head;
    std::uint64_t end = 0;
    if (!read_head(v, head, end)) return Walked::End;
    r.rec_type = head.rec_type;
    r.u1 = head.u1;
    const std::uint32_t stored = head.name_len;
    r.stored_len = stored;
    r.name_at = static_cast<std::uint32_t>(end - tail_size(r.rec_type) - stored); // inside the archive
    r.name_len = std::min(stored, kNameKeep);
    const std::size_t tail_len = tail_size(r.rec_type);
    // Name and tail are taken from the stream's buffer in place when it holds them, and the seven bytes
    // that the name's copy in whole words reads past it: a listing reads every entry, and copying them
    // out first would cost more than decoding them.
    const std::span<const std::uint8_t> bytes = v.veskf.buffered();
    const std::uint8_t* tail = nullptr;
    std::uint8_t copied[kFileTailSize];
    if (bytes.size() >= std::uint64_t{stored} + tail_len && bytes.size() >= std::size_t{r.name_len} + 7) {
        copy_stored_name(r.name, bytes.data(), r.name_len);
        tail = bytes.data() + stored;
        v.veskf.skip(static_cast<std::int64_t>(stored + tail_len));
    } else {
        // The entry lies inside the archive: only a failing or shrunk file ends it early.
        if (!v.veskf.read_exact(r.name.data(), r.name_len)) return Walked::Unreadable;
        r.name[r.name_len] = '\0';
        v.veskf.skip(static_cast<std::int64_t>(stored - r.name_len));
        if (!v.veskf.read_exact(copied, tail_len)) return Walked::Unreadable;
        tail = copied;
    }
    r.subfiles_count = le32(tail);
    if (tail_len == kFileTailSize) {
        r.offset = le32(tail + kTailOffsetAt);
        r.size = le32(tail + kTailSizeAt);
        r.u2 = static_cast<std::int32_t>(le32(tail + kTailU2At));
    }
    return Walked::Entry;
}

// Reads entries until a file entry has been read; directory entries take no number.
Walked read_file_entry(CVeskFiles& v) {
    for (;;) {
        const Walked walked = read_entry(v);
        if (walked != Walked::Entry || v.wtnRec.rec_type != kDirectoryType) return walked;
    }
}

Walked walk(CVeskFiles& v, std::uint32_t n, bool continuation) {
    if (!continuation) {
        // The entries before file entry n are only counted.
        v.veskf.seek(v.VeskfInfo.lib_start);
        bool is_file = false;
        for (std::uint32_t counter = 0; counter < n; counter += is_file ? 1 : 0)
            if (!skip_entry(v, is_file)) return Walked::End;
    }
    return read_file_entry(v);
}

bool entry(CVeskFiles& v, std::uint32_t) {
    set_name(v, v.wtnRec.name);
    note_long_name(v, v.wtnRec.name_at, v.wtnRec.stored_len);
    v.FileRec.offset = v.wtnRec.offset ^ kOffsetMask;
    v.FileRec.size = v.wtnRec.size ^ kSizeMask;
    return true;
}

} // namespace

constexpr Format wtn_format = {
    .name = "WTN (Moorhuhn2)b",
    .title = "WTN",
    .recognised = "\"MUDGE4.008/19/2000Copyright by Witan...\" at the start",
    .extension = "wtn",
    .detect = detect,
    .header = header,
    .count = count,
    .walk = walk,
    .entry = entry,
    .data_mask = kDataMask,
    .word = "wtn",
    .unwritten = "its tree of directory entries is not written yet",
};
static_assert(is_complete(wtn_format));

} // namespace formats
