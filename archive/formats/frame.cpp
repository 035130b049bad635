// The directory-reading frame shared by all formats: the header frame, the entry frame with its
// continuation request, and the default entry names.
#include <cstdio>
#include <cstring>

#include "archive/formats/format.h"

namespace formats {

void default_name(CVeskFiles& v, std::uint32_t n) {
    // Built by hand: a formatted print per entry would dominate a listing of a large archive.
    char digits[24];
    std::size_t nd = 0;
    for (unsigned long number = static_cast<unsigned long>(n) + 1; number != 0; number /= 10)
        digits[nd++] = static_cast<char>('0' + number % 10);
    static constexpr char kFile[] = "\\file";
    const std::size_t cap = v.FileRec.name.size() - 1;
    const std::size_t base = ::strnlen(v.VeskfInfo.filename.data(), v.VeskfInfo.filename.size());
    // A base name too long to leave room for the number would be cut into another name, and an empty one
    // (an archive named ".grp") would root the name: go without it.
    const bool with_base = base != 0 && base + (sizeof kFile - 1) + nd <= cap;
    char* out = v.FileRec.name.data();
    std::size_t at = 0;
    if (with_base) {
        std::memcpy(out, v.VeskfInfo.filename.data(), base);
        at = base;
        std::memcpy(out + at, kFile, sizeof kFile - 1);
        at += sizeof kFile - 1;
    } else {
        std::memcpy(out, kFile + 1, sizeof kFile - 2);
        at = sizeof kFile - 2;
    }
    while (nd > 0) out[at++] = digits[--nd];
    out[at] = '\0';
    // The base name comes from the path the user typed, not from the archive.
    v.FileRec.typed_len = static_cast<std::uint16_t>(with_base ? base : 0);
}

} // namespace formats

namespace {

bool is_known_type(int type) { return type >= 0 && type < CVeskFiles::veskftypes_count; }

} // namespace

void CVeskFiles::GetFileMainInfo(veskftypes type) {
    if (!veskf) return;
    VeskfInfo.set = 1;
    if (!is_known_type(type) || formats::kFormats[type]->header == nullptr) {
        VeskfInfo.type = veskftype_unknown;
        VeskfInfo.set = 0;
        return;
    }
    formats::kFormats[type]->header(*this);
    if (VeskfInfo.set == 0 || VeskfInfo.rec_len == 0) return;

    // A fixed-length directory that claims more entries than the archive can hold is cut to the entries
    // that fit, so that a hostile count cannot make a listing run through four thousand million refusals.
    const std::uint64_t room =
        VeskfInfo.filesize > VeskfInfo.lib_start ? VeskfInfo.filesize - VeskfInfo.lib_start : 0;
    const std::uint64_t fit = room / VeskfInfo.rec_len;
    if (VeskfInfo.files_count > fit) {
        char text[96];
        std::snprintf(text, sizeof text, "Open: directory holds %lu of %lu entries", static_cast<unsigned long>(fit),
                      static_cast<unsigned long>(VeskfInfo.files_count));
        Msg(text);
        VeskfInfo.files_count = static_cast<std::uint32_t>(fit);
    }
}

void CVeskFiles::ReadRec(long num) {
    if (!veskf) return;
    const auto unum = static_cast<std::uint32_t>(num);
    bool continuation = num == -1;
    if (!continuation && unum >= VeskfInfo.files_count) return;
    if (continuation && (recpos_set == 0 || static_cast<std::uint32_t>(rec_num + 1) >= VeskfInfo.files_count))
        return;

    // An empty name is a NUL in its first byte; clearing all 256 bytes per entry would dominate a listing.
    FileRec.name[0] = '\0';
    FileRec.offset = 0;
    FileRec.size = 0;
    FileRec.set = 0;
    FileRec.typed_len = 0;
    std::uint32_t n = unum;
    if (continuation) n = static_cast<std::uint32_t>(rec_num + 1);

    if (!is_known_type(VeskfInfo.type)) veskfs_assert_fail("\"Not handled ??\" == NULL", 603);
    const formats::FormatSteps& steps = *formats::kFormats[VeskfInfo.type];

    if (steps.walk != nullptr) {
        // Reading on from the entry before gives the same entry as walking from the start, in O(1).
        if (!continuation && recpos_set != 0 && n == static_cast<std::uint32_t>(rec_num + 1)) continuation = true;
        if (continuation) veskf.seek(recpos);
        if (!steps.walk(*this, n, continuation)) return;
    } else {
        VESKFS_ASSERT(VeskfInfo.rec_len != 0, 492);
        VESKFS_ASSERT(VeskfInfo.rec_len <= recbytes.size(), 492);
        if (continuation) {
            veskf.seek(recpos);
        } else {
            // Entry positions are 32-bit sums, as the directory offsets are stored modulo 2^32.
            const std::uint32_t pos = VeskfInfo.lib_start + VeskfInfo.rec_len * n;
            if (static_cast<std::uint64_t>(pos) + VeskfInfo.rec_len > VeskfInfo.filesize) {
                Msg("ReadRec: seeking out\n");
                return;
            }
            if (!veskf.seek(pos)) {
                Msg("ReadRec: Error seeking\n");
                return;
            }
        }
        if (!veskf.read_exact(recbytes.data(), VeskfInfo.rec_len)) {
            Msg("ReadRec: Error reading\n");
            return;
        }
    }
    if (!steps.entry(*this, n)) return;

    FileRec.set = 1;
    rec_num = static_cast<std::int32_t>(n);
    recpos = static_cast<std::uint32_t>(veskf.tell());
    recpos_set = 1;
}
