// What a format is to the rest of the program: one row (Format) that carries it whole, and the small helpers
// that the format files share. The rows are listed, by number and in detection order, in
// archive/formats/table.h.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "archive/veskfs.h"
#include "plan/plan.h"

namespace formats {

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p[0]) | static_cast<std::uint16_t>(p[1])
                                                                             << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads a little-endian word; on a short read the value keeps what it held.
inline bool read_le32(ArchiveStream& s, std::uint32_t& value) {
    std::uint8_t b[4];
    if (!s.read_exact(b, 4)) return false;
    value = le32(b);
    return true;
}

// The zero bytes of an eight-byte word, each marked by its high bit. The lowest mark is exactly the first
// zero byte (no borrow comes up from below it); marks above it may be false.
inline std::uint64_t zero_bytes(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    return (word - kOnes) & ~word & (0x80 * kOnes);
}

// Copies the bytes of `src` up to its first zero byte, at most `cap`, and terminates them; `dst` has room
// for cap + 1 bytes. Eight bytes at a time, inline: a listing copies every entry's name (often twice, from
// the field into the format's record and on into FileRec), and the library's strnlen and memcpy cost more
// in their calls than in their work on names this short. Bytes after the terminator may be written over.
inline void copy_name(char* dst, const char* src, std::size_t cap) {
    std::size_t n = 0;
    for (; cap - n >= 8; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + n, 8);
        const std::uint64_t zeros = zero_bytes(word);
        if (zeros != 0) {
            // The word goes out with the zero byte and all after it cleared, in one store: a terminator
            // stored on its own over it would stall the next copy's read of the word.
            const std::uint64_t lowest = zeros & (~zeros + 1);
            word &= lowest - 1;
            std::memcpy(dst + n, &word, 8);
            return;
        }
        std::memcpy(dst + n, &word, 8);
    }
    while (n < cap && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// Copies a fixed-width name field up to its first zero byte into an array one longer than the field.
template <std::size_t N>
inline void copy_field(std::array<char, N>& dst, const std::uint8_t* src, std::size_t width) {
    static_assert(N > 0);
    const std::size_t limit = width < N - 1 ? width : N - 1;
    copy_name(dst.data(), reinterpret_cast<const char*>(src), limit);
}

// Copies a name of n bytes (n < D) from the archive's bytes at `src` into `dst`, eight bytes at a time, and
// terminates it. Reads up to seven bytes past src + n: the caller holds them. The last word goes out with
// the terminator inside it, in one store, so the copy into FileRec reads it back without a stall.
template <std::size_t D>
inline void copy_stored_name(std::array<char, D>& dst, const std::uint8_t* src, std::size_t n) {
    static_assert(D % 8 == 0, "whole words fit");
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        if (n - i < 8) word &= (std::uint64_t{1} << (8 * (n - i))) - 1;
        std::memcpy(dst.data() + i, &word, 8);
    }
    if (n % 8 == 0) {
        constexpr std::uint64_t kNothing = 0;
        std::memcpy(dst.data() + n, &kNothing, 8);
    }
}

// Copies a terminated name into FileRec.name.
template <std::size_t N> inline void set_name(CVeskFiles& v, const std::array<char, N>& src) {
    constexpr std::size_t cap = N < CVeskFiles::kNameSize - 1 ? N : CVeskFiles::kNameSize - 1;
    copy_name(v.FileRec.name.data(), src.data(), cap);
}

// A stored name of `stored_len` bytes at `at` in the archive that name (its first 255 bytes, cut at a
// zero byte) does not hold whole: FileRec is told where the rest lies.
inline void note_long_name(CVeskFiles& v, std::uint32_t at, std::uint32_t stored_len) {
    constexpr std::size_t keep = CVeskFiles::kNameSize - 1;
    if (stored_len <= keep || ::strnlen(v.FileRec.name.data(), v.FileRec.name.size()) < keep) return;
    v.FileRec.long_len = stored_len;
    v.FileRec.long_at = at;
}

// The name of an entry without a stored name: the archive's base name, a backslash, "file" and n + 1.
void default_name(CVeskFiles& v, std::uint32_t n);

// The header step of a fixed-length format ends here: the frame hands the entry step entries of Rec::kSize
// bytes at entry_at, and `rec` is the buffer the entry step decodes them into.
template <class Rec> inline void set_fixed_entries(CVeskFiles& v, const Rec& rec, std::uint32_t name_len) {
    v.VeskfInfo.rec_len = Rec::kSize;
    v.VeskfInfo.rec = &rec;
    v.VeskfInfo.name_len = name_len;
}

// A header that holds the entry count and then the directory's offset, two words from `at` on.
inline void read_count_and_directory(CVeskFiles& v, std::uint32_t at) {
    v.veskf.seek(at);
    read_le32(v.veskf, v.VeskfInfo.files_count);
    read_le32(v.veskf, v.VeskfInfo.lib_start);
}

// The entry step of a format that stores name, offset and size: the decoded entry goes into FileRec.
template <class Rec> inline void take_entry(CVeskFiles& v, const Rec& r) {
    set_name(v, r.name);
    v.FileRec.offset = r.offset;
    v.FileRec.size = r.size;
}

// Detection looks at the archive's first bytes, the head.
inline constexpr std::size_t kHeadSize = 56;
using Head = std::array<std::uint8_t, kHeadSize>;

// Whether the head holds `text` (every byte of it, NULs included) at `at`.
inline bool head_is(const Head& head, std::size_t at, std::string_view text) {
    return at <= head.size() && text.size() <= head.size() - at &&
           std::memcmp(head.data() + at, text.data(), text.size()) == 0;
}

// Whether the archive's extension, lower-cased by Open, is `ext` exactly.
inline bool extension_is(const CVeskFiles& v, std::string_view ext) {
    return v.VeskfInfo.fileextension.data() == ext;
}

// How a walk to an entry ended.
enum class Walked {
    Entry,      // the entry is in the format's buffer
    End,        // the directory ends before it, where the count ends
    Unreadable, // the directory holds it, but it cannot be read whole
};

// The reading in order has passed the directory's last entry, number `count` - 1: the count is known.
inline void count_is(CVeskFiles& v, std::uint32_t count) {
    v.VeskfInfo.files_count = count;
    v.VeskfInfo.count_pending = 0;
}

// Writing: the raw bytes of fixed-length entry n, read aside, so that the stream's position stays. The
// position is the 32-bit sum that the frame reads the entry at.
inline bool raw_entry(CVeskFiles& v, std::uint32_t n, std::uint8_t* b) {
    const std::uint32_t at = v.VeskfInfo.lib_start + v.VeskfInfo.rec_len * n;
    return v.veskf.read_at(at, b, v.VeskfInfo.rec_len) == v.VeskfInfo.rec_len;
}

// Writing: a directory of fixed-length entries where the header step found it.
inline void fixed_directory_at(const CVeskFiles& v, plan::Plan& p) {
    p.has_directory = true;
    p.directory = v.VeskfInfo.lib_start;
    p.directory_bytes = std::uint64_t{v.VeskfInfo.files_count} * v.VeskfInfo.rec_len;
}

// Writing, for a directory of fixed-length entries of a name, the data's offset and their size, and nothing
// else the writer keeps: the entries' steps. An OffsetAt of kNoOffset: the offsets follow from the sizes
// and are not stored.
inline constexpr std::size_t kNoOffset = ~std::size_t{0};
template <std::uint32_t EntrySize, std::size_t NameAt, std::size_t NameWidth, std::size_t OffsetAt,
          std::size_t SizeAt>
struct NamedEntries {
    static_assert(NameAt + NameWidth <= EntrySize && SizeAt + 4 <= EntrySize);
    static_assert(OffsetAt == kNoOffset || OffsetAt + 4 <= EntrySize);

    // The stored name exactly.
    static void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
        std::uint8_t b[EntrySize]{};
        raw_entry(v, n, b);
        e.name = p.keep(plan::field_name(b + NameAt, NameWidth));
    }

    static std::uint64_t directory_size(const plan::Plan& p) {
        return p.entries.size() * std::uint64_t{EntrySize};
    }

    // The directory, at the write position.
    static bool put(const plan::Plan& p, plan::Out& out) {
        for (const plan::Entry& e : p.entries) {
            std::uint8_t b[EntrySize]{};
            plan::put_name(b + NameAt, e.name, NameWidth);
            if constexpr (OffsetAt != kNoOffset) plan::put_le32(b + OffsetAt, e.placed);
            plan::put_le32(b + SizeAt, e.size);
            if (!out.put(b, sizeof b)) return false;
        }
        return true;
    }
};

// One format, whole. Its file defines the row and keeps every helper to itself; the core reaches the format
// through the row alone.
struct Format {
    // Display name: the format's FileTypeName row, shown by the browser and the usage screen.
    const char* name;
    // What running text calls the format ("Quake PAK"): --help's list of formats; README's opening and
    // the package description name each one (a test holds them to the rows).
    const char* title;
    // How detection knows the format, as --help tells it: up to 54 characters, '\n' before a second line.
    const char* recognised;
    // The extension such archives usually carry; the fuzz targets name their inputs with it.
    const char* extension;

    // Detection: whether the archive is of this format. `head` holds its first kHeadSize bytes and `so_far`
    // the format that the rows before it in the detection order matched (veskftype_unknown for none). Every
    // row runs, in the detection order (kDetectionOrder), and the last that matches decides. A no is quiet:
    // no message, nothing recorded.
    bool (*detect)(CVeskFiles& v, const Head& head, int so_far);

    // Reads the header into VeskfInfo; may set VeskfInfo.set to 0 to reject the archive.
    void (*header)(CVeskFiles& v);
    // Formats whose directory must be walked to be counted (null for the others): walks it after the header
    // step and sets files_count. Left out under CountWhileReading, when the walk or the entry step sets the
    // count instead on reaching the end: the walk by ending with End (the count is n) or Unreadable (n + 1),
    // a fixed-length format's entry step with count_is. Both must end where this step does.
    void (*count)(CVeskFiles& v) = nullptr;
    // Variable-length formats only (null for fixed-length ones): brings entry n into the format's buffer.
    // With `continuation` the stream stands at recpos, where entry n - 1 ended. The frame reports an entry
    // that is not read.
    Walked (*walk)(CVeskFiles& v, std::uint32_t n, bool continuation) = nullptr;
    // Fills FileRec from the entry buffer (fixed-length formats: from entry_at). Returns false when the
    // request ends without a complete entry.
    bool (*entry)(CVeskFiles& v, std::uint32_t n);

    // Extraction: every stored data byte is XORed with this (0: stored as it is).
    std::uint8_t data_mask = 0;
    // Extraction: names the file that holds the entries' data, when it is not the archive itself (null).
    // False when no such name can be made.
    bool (*data_file)(const CVeskFiles& v, std::array<char, CVeskFiles::kNameSize>& path) = nullptr;

    // Writing: the format's word in a manifest, and its writer (null where the program does not know the
    // layout whole enough to write an archive that the game reads; `unwritten` says why).
    const char* word = nullptr;
    const plan::Rules* writer = nullptr;
    const char* unwritten = nullptr;
};

// What every row must carry; each format file checks its own row with it.
constexpr bool is_complete(const Format& f) {
    return f.name != nullptr && std::string_view(f.name).size() < CVeskFiles::kTypeNameSize &&
           f.title != nullptr && f.recognised != nullptr && f.extension != nullptr && f.detect != nullptr &&
           f.header != nullptr && f.entry != nullptr && f.word != nullptr;
}

} // namespace formats
