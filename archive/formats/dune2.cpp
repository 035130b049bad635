// PAK (Dune 2): a directory of data offsets, each followed by a zero-terminated name, closed by a zero
// offset; each stored file runs up to the next one's offset, the last up to the end of the archive.
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <tuple>

#include "archive/formats/table.h"

namespace formats {
namespace {

constexpr std::uint32_t kDirStart = 0;
constexpr std::uint32_t kWordSize = 4;
constexpr std::uint32_t kEndOfDirectory = 0; // the offset word that closes the directory

// Where the first zero byte of the `n` bytes at `p` lies, or n. Eight bytes at a time, inline: names are
// short, and memchr's call cost more than its search on every entry of a listing and of the count at open.
std::size_t first_zero(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const std::uint64_t zeros = zero_bytes(word);
        if (zeros != 0) return i + static_cast<std::size_t>(std::countr_zero(zeros) / 8);
    }
    while (i < n && p[i] != 0) ++i;
    return i;
}

using Name = std::array<char, CVeskFiles::kNameSize>;

// A name being read piece by piece: its first 255 characters kept in `out` (null: keep nothing), and
// its whole length counted.
struct NameReading {
    static constexpr std::size_t kKeep = std::tuple_size_v<Name> - 1;
    Name* out;
    std::size_t len = 0;
    std::uint64_t total = 0;

    void add(const std::uint8_t* bytes, std::size_t n) {
        total += n;
        if (out == nullptr || len >= kKeep) return;
        const std::size_t copy = n < kKeep - len ? n : kKeep - len;
        std::memcpy(out->data() + len, bytes, copy);
        len += copy;
    }
    // Terminates the kept characters and gives the whole length (a name lies inside an archive of at most
    // 4 GiB - 1 bytes).
    std::uint32_t end() {
        if (out != nullptr) (*out)[len] = '\0';
        return static_cast<std::uint32_t>(total);
    }
};

// Reads a zero-terminated name, keeping its first 255 characters in `out` (null: keep nothing) and
// terminating them, and its whole length in `whole` (when not null). Leaves the stream just after the zero
// byte; false when the archive ends before it. Searched for in the stream's buffer itself: the count at
// open and the listing pass over every name.
bool read_name(ArchiveStream& s, Name* out, std::uint32_t* whole = nullptr) {
    NameReading name{out};
    std::uint32_t length = 0;
    for (;;) {
        const std::span<const std::uint8_t> bytes = s.buffered();
        if (bytes.empty()) {
            name.end();
            return false;
        }
        const std::size_t take = first_zero(bytes.data(), bytes.size());
        // The common case, a whole name in the buffer with seven bytes after it (the terminator, the next
        // offset word and more): copied in whole words, which read on into those bytes.
        if (out != nullptr && name.total == 0 && take <= NameReading::kKeep && take + 7 <= bytes.size()) {
            copy_stored_name(*out, bytes.data(), take);
            s.skip(static_cast<std::int64_t>(take + 1));
            length = static_cast<std::uint32_t>(take);
            break;
        }
        name.add(bytes.data(), take);
        const bool ended = take < bytes.size();
        s.skip(static_cast<std::int64_t>(ended ? take + 1 : take));
        if (ended) {
            length = name.end();
            break;
        }
    }
    if (whole != nullptr) *whole = length;
    return true;
}

// Only when no row above matched and the extension is pak: a Quake PAK is settled by its signature. The
// first word is the first stored file's offset, and the directory ends with a zero word just before it.
bool detect(CVeskFiles& v, const Head& head, int so_far) {
    if (so_far != CVeskFiles::veskftype_unknown || !extension_is(v, "pak")) return false;
    const std::uint32_t first = le32(head.data());
    std::uint32_t before_first = first;
    return first >= kWordSize && v.veskf.seek(first - kWordSize) && read_le32(v.veskf, before_first) &&
           before_first == kEndOfDirectory;
}

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.rec_len = 0;
    info.rec = &v.dune2Rec;
    info.name_len = CVeskFiles::kNameSize;
    info.lib_start = kDirStart;
}

// Every offset word up to the closing zero counts, also the last one when its name is cut off by the
// archive's end: that entry is there, but cannot be read. Every entry takes at least five bytes, and the
// walk ends where the reads do.
void count(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    v.veskf.seek(kDirStart);
    info.files_count = 0;
    std::uint32_t offset = 0;
    while (read_le32(v.veskf, offset) && offset != kEndOfDirectory) {
        ++info.files_count;
        if (!read_name(v.veskf, nullptr)) break;
    }
}

// Reads the name of the entry whose offset word was just read, then the offset word after it.
bool read_rest_of_entry(CVeskFiles& v) {
    v.dune2Rec.name_at = static_cast<std::uint32_t>(v.veskf.tell());
    return read_name(v.veskf, &v.dune2Rec.name, &v.dune2Rec.stored_len) &&
           read_le32(v.veskf, v.dune2_next_offset);
}

// Leaves dune2Rec at entry n, dune2_next_offset at the offset word after it, and the stream just after that
// word. A continuation stands just after the offset word of entry n.
Walked walk(CVeskFiles& v, std::uint32_t n, bool continuation) {
    ArchiveStream& s = v.veskf;
    std::uint32_t& word = v.dune2_next_offset;
    if (continuation) {
        // The word was read once already.
        if (!s.skip(-static_cast<std::int64_t>(kWordSize)) || !read_le32(s, word)) return Walked::Unreadable;
    } else {
        s.seek(v.VeskfInfo.lib_start);
        if (!read_le32(s, word)) return Walked::End;
        for (std::uint32_t counter = 0; counter < n; ++counter)
            if (word == kEndOfDirectory || !read_name(s, nullptr) || !read_le32(s, word)) return Walked::End;
    }
    if (word == kEndOfDirectory) return Walked::End;
    v.dune2Rec.offset = word;
    return read_rest_of_entry(v) ? Walked::Entry : Walked::Unreadable;
}

bool entry(CVeskFiles& v, std::uint32_t) {
    set_name(v, v.dune2Rec.name);
    note_long_name(v, v.dune2Rec.name_at, v.dune2Rec.stored_len);
    v.FileRec.offset = v.dune2Rec.offset;
    const std::uint32_t end =
        v.dune2_next_offset == kEndOfDirectory ? v.VeskfInfo.filesize : v.dune2_next_offset;
    v.FileRec.size = end - v.dune2Rec.offset; // a next offset below this one gives the 32-bit difference
    return true;
}

// Writing. The only layout: the directory from the start, its closing zero word, then the entries' data in
// directory order with no room between, the last running to the archive's end. Detection wants the zero word
// just before the first entry's data, so the directory holds at least one entry.

void read_entry(CVeskFiles& v, std::uint32_t, plan::Plan& p, plan::Entry& e) {
    e.name = p.keep(v.FileRec.name.data());
}

std::uint64_t directory_size(const plan::Plan& p) {
    std::uint64_t size = kWordSize;
    for (const plan::Entry& e : p.entries) size += kWordSize + e.name.size() + 1;
    return size;
}

void read_archive(CVeskFiles&, plan::Plan& p) {
    p.has_directory = true;
    p.directory = kDirStart;
    p.directory_bytes = directory_size(p);
}

bool encode(const plan::Plan& p, plan::Out& out) {
    if (!out.at(kDirStart)) return false;
    std::uint8_t w[kWordSize];
    for (const plan::Entry& e : p.entries) {
        plan::put_le32(w, e.placed);
        if (!out.put(w, sizeof w) || !out.put(e.name.data(), e.name.size()) || !out.zeros(1)) return false;
    }
    plan::put_le32(w, kEndOfDirectory);
    return out.put(w, sizeof w);
}

constexpr plan::Rules kWriter = {
    .name_width = CVeskFiles::kNameSize - 1,
    .nul_in_name = false,
    .max_count = 0xFFFFFFFFu / 5,
    .min_count = 1,
    .header_size = 0,
    .last_to_end = true,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Packed,
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
};

} // namespace

constexpr Format dune2_format = {
    .name = "PAK (Dune 2)b",
    .title = "Dune 2 PAK",
    .recognised = ".pak, nothing above, a zero word before the first data",
    .extension = "pak",
    .detect = detect,
    .header = header,
    .count = count,
    .walk = walk,
    .entry = entry,
    .word = "dune2",
    .writer = &kWriter,
};
static_assert(is_complete(dune2_format));

} // namespace formats
