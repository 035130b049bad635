// What every format supplies to the directory-reading frame, and the small helpers they share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/veskfs.h"

namespace formats {

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(p[0]) | static_cast<std::uint16_t>(p[1]) << 8);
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

// Copies a fixed-width name field up to its first zero byte into an array one longer than the field.
template <std::size_t N>
inline void copy_field(std::array<char, N>& dst, const std::uint8_t* src, std::size_t width) {
    static_assert(N > 0);
    std::size_t n = 0;
    const std::size_t limit = width < N - 1 ? width : N - 1;
    while (n < limit && src[n] != 0) {
        dst[n] = static_cast<char>(src[n]);
        ++n;
    }
    dst[n] = '\0';
}

// Copies a terminated name into FileRec.name.
template <std::size_t N> inline void set_name(CVeskFiles& v, const std::array<char, N>& src) {
    constexpr std::size_t cap = N < CVeskFiles::kNameSize - 1 ? N : CVeskFiles::kNameSize - 1;
    const std::size_t n = ::strnlen(src.data(), cap);
    std::memcpy(v.FileRec.name.data(), src.data(), n);
    v.FileRec.name[n] = '\0';
}

// The name of an entry without a stored name: the archive's base name, a backslash, "file" and n + 1.
void default_name(CVeskFiles& v, std::uint32_t n);

// The header step of a fixed-length format ends here: the frame reads entries of Rec::kSize bytes into
// recbytes, and `rec` is the buffer the entry step decodes them into.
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

struct FormatSteps {
    // Reads the header into VeskfInfo; may set VeskfInfo.set to 0 to reject the archive.
    void (*header)(CVeskFiles&);
    // Variable-length formats only (null for fixed-length ones): brings entry n into the format's buffer.
    // With `continuation` the stream stands at recpos, where entry n - 1 ended. Returns false, after its
    // message, when the entry cannot be read.
    bool (*walk)(CVeskFiles&, std::uint32_t n, bool continuation);
    // Fills FileRec from the entry buffer (fixed-length formats: from recbytes). Returns false when the
    // request ends without a complete entry.
    bool (*entry)(CVeskFiles&, std::uint32_t n);
};

extern const FormatSteps lgp_steps, pak_steps, wad2_steps, iwad_steps, pwad_steps, grp_steps, lbx_steps,
    vol_steps, wtn_steps, dune2_steps, moor3_steps, swine_steps, roll_steps;

inline constexpr std::array<const FormatSteps*, CVeskFiles::veskftypes_count> kFormats = {
    &lgp_steps, &pak_steps,  &wad2_steps,  &iwad_steps,  &pwad_steps,  &grp_steps, &lbx_steps,
    &vol_steps, &wtn_steps,  &dune2_steps, &moor3_steps, &swine_steps, &roll_steps,
};
static_assert(kFormats.size() == CVeskFiles::veskftypes_count, "one row per format");

} // namespace formats
