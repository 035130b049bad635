// The directory-reading frame shared by all formats: the header frame, the entry frame with its
// continuation request, and the default entry names.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "archive/formats/table.h"

namespace formats {

void default_name(CVeskFiles& v, std::uint32_t n) {
    // Default names count from 1; n lies below files_count, so n + 1 does not wrap.
    char digits[10]; // the largest 32-bit number
    const char* const first = digits;
    const char* const digits_end = std::to_chars(digits, digits + sizeof digits, n + 1).ptr;
    const auto nd = static_cast<std::size_t>(digits_end - first);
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
    for (const char* d = first; d != digits_end; ++d) out[at++] = *d;
    out[at] = '\0';
    // The base name comes from the path the user typed, not from the archive.
    v.FileRec.typed_len = static_cast<std::uint16_t>(with_base ? base : 0);
}

} // namespace formats

namespace {

// How the directory step of a request ended.
enum class Step {
    Read,       // the entry's bytes are in its buffer
    Refused,    // refused with a message of its own
    Ended,      // the directory ends before it, while the count is pending
    Unreadable, // could not be read: "ReadRec: Error reading"
};

// The fixed-length path: entry n at lib_start + rec_len * n, bounded by the archive's end; a continuation
// reads on at recpos, without the bound test.
Step read_fixed_entry(CVeskFiles& v, std::uint32_t n, bool continuation) {
    const CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    // Reported as the archive object's own assertions, with their fixed number (not a line here).
    if (info.rec_len == 0) veskfs_assert_fail("VeskfInfo.rec_len != 0", 492);
    if (info.rec_len > v.entry_bytes.size())
        veskfs_assert_fail("VeskfInfo.rec_len <= entry_bytes.size()", 492);
    if (continuation) {
        v.veskf.seek(v.recpos);
    } else {
        // Entry positions are 32-bit sums, as the directory offsets are stored modulo 2^32.
        const std::uint32_t pos = info.lib_start + info.rec_len * n;
        if (static_cast<std::uint64_t>(pos) + info.rec_len > info.filesize) {
            v.Fail(CVeskFiles::s_Fault::EntryOutside, "ReadRec: seeking out\n", n);
            return Step::Refused;
        }
        if (!v.veskf.seek(pos)) {
            v.Fail(CVeskFiles::s_Fault::EntryUnreadable, "ReadRec: Error seeking\n", n);
            return Step::Refused;
        }
    }
    v.entry_at = v.veskf.take(info.rec_len);
    if (v.entry_at != nullptr) return Step::Read;
    v.entry_at = v.entry_bytes.data();
    return v.veskf.read_exact(v.entry_bytes.data(), info.rec_len) ? Step::Read : Step::Unreadable;
}

// The variable-length path: the format's walk. Reading on from the entry before gives the same entry as
// walking from the start, in O(1), so an explicit request for the next entry continues too.
// While the count is pending, the walk's end is the count's: an end before entry n makes n entries, an
// entry that cannot be read is the last (the walk cannot go past it).
Step walk_to_entry(CVeskFiles& v, const formats::Format& format, std::uint32_t n, bool continuation) {
    if (!continuation && v.recpos_set != 0 && n == static_cast<std::uint32_t>(v.rec_num + 1))
        continuation = true;
    if (continuation) v.veskf.seek(v.recpos);
    const formats::Walked walked = format.walk(v, n, continuation);
    if (walked == formats::Walked::Entry) return Step::Read;
    if (v.VeskfInfo.count_pending == 0) return Step::Unreadable;
    const bool ended = walked == formats::Walked::End;
    formats::count_is(v, ended ? n : n + 1);
    return ended ? Step::Ended : Step::Unreadable;
}

} // namespace

void CVeskFiles::GetFileMainInfo(veskftypes type) {
    if (!veskf) return;
    VeskfInfo.set = 1;
    const formats::Format* format = formats::format_of(type);
    if (format == nullptr) {
        VeskfInfo.type = veskftype_unknown;
        VeskfInfo.set = 0;
        return;
    }
    format->header(*this);
    if (VeskfInfo.set == 0) return;
    if (format->count != nullptr && CountWhileReading) {
        // Left to the reading, which lowers it; a walk ends on its own long before.
        VeskfInfo.files_count = 0xFFFFFFFFu;
        VeskfInfo.count_pending = 1;
    } else if (format->count != nullptr) {
        format->count(*this);
    }
    if (VeskfInfo.rec_len == 0) return;

    // A fixed-length directory that claims more entries than the archive can hold is cut to the entries
    // that fit, so that a hostile count cannot make a listing run through four thousand million refusals.
    // A pending count starts there, quietly: no more entries than that can be read.
    const std::uint64_t room =
        VeskfInfo.filesize > VeskfInfo.lib_start ? VeskfInfo.filesize - VeskfInfo.lib_start : 0;
    const std::uint64_t fit = room / VeskfInfo.rec_len;
    if (VeskfInfo.count_pending != 0) {
        VeskfInfo.files_count = static_cast<std::uint32_t>(fit);
    } else if (VeskfInfo.files_count > fit) {
        char text[96];
        std::snprintf(text, sizeof text, "Open: directory holds %lu of %lu entries",
                      static_cast<unsigned long>(fit), static_cast<unsigned long>(VeskfInfo.files_count));
        Fail(s_Fault::DirectoryCut, text, VeskfInfo.files_count);
        VeskfInfo.files_count = static_cast<std::uint32_t>(fit);
    }
}

void CVeskFiles::ReadRec(long num) {
    if (!veskf) return;
    const auto requested = static_cast<std::uint32_t>(num);
    const bool continuation = num == -1;
    if (!continuation && requested >= VeskfInfo.files_count) return;
    if (continuation && (recpos_set == 0 || static_cast<std::uint32_t>(rec_num + 1) >= VeskfInfo.files_count))
        return;

    // An empty name is a NUL in its first byte; clearing all 256 bytes per entry would dominate a listing.
    FileRec.name[0] = '\0';
    FileRec.offset = 0;
    FileRec.size = 0;
    FileRec.set = 0;
    FileRec.typed_len = 0;
    FileRec.packing = {};
    FileRec.long_len = 0;
    Fault.kind = s_Fault::None;
    const std::uint32_t n = continuation ? static_cast<std::uint32_t>(rec_num + 1) : requested;

    const formats::Format* format = formats::format_of(VeskfInfo.type);
    if (format == nullptr) veskfs_assert_fail("\"Not handled ??\" == NULL", 603); // a fixed number, as 492
    const Step step = format->walk != nullptr ? walk_to_entry(*this, *format, n, continuation)
                                              : read_fixed_entry(*this, n, continuation);
    if (step == Step::Unreadable)
        Fail(s_Fault::EntryUnreadable, "ReadRec: Error reading\n", n, veskf.read_error());
    if (step != Step::Read || !format->entry(*this, n)) return;

    FileRec.set = 1;
    rec_num = static_cast<std::int32_t>(n);
    recpos = static_cast<std::uint32_t>(veskf.tell());
    recpos_set = 1;
}
