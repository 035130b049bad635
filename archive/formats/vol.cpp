// VOL: a table of 32-bit offsets at the start of the archive; each change of value ends one stored file.
#include "archive/formats/format.h"

namespace formats {
namespace {

// The table: word 0 is its length in bytes (and the first file's offset), the words after it offsets.
constexpr std::uint32_t kTableStart = 0;
constexpr std::uint32_t kWordSize = 4;
constexpr std::uint32_t kTableAlign = 16; // the table's length is a multiple of 16

// Reads words on until one differs from `run`; the first differing value lands in `next`.
// Within a table that was accepted the next run always exists; a read that fails means it does not.
bool read_past_run(ArchiveStream& s, std::uint32_t run, std::uint32_t& next) {
    do {
        if (!read_le32(s, next)) return false;
    } while (next == run);
    return true;
}

void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.lib_start = kTableStart;
    info.rec_len = 0;
    info.rec = &v.volRec;
    info.name_len = 0;
    info.files_count = 0;
    v.veskf.seek(kTableStart);
    v.vol_ofs = 0;
    read_le32(v.veskf, v.vol_ofs);
    if (v.vol_ofs % kTableAlign != 0) {
        info.set = 0;
        return;
    }
    const std::uint32_t vol_c = v.vol_ofs / kWordSize;
    std::uint32_t changes = 0;
    for (std::uint32_t vol_i = 1; vol_i < vol_c; ++vol_i) {
        // A failed read would leave the word as it was, which changes nothing: the table is read up to the
        // end of the archive at most, whatever length its first word claims.
        if (!read_le32(v.veskf, v.vol_ofs2)) break;
        if (v.vol_ofs2 < v.vol_ofs && v.vol_ofs2 != 0) info.set = 0; // the table decreases
        if (v.vol_ofs2 != v.vol_ofs) {
            if (v.vol_ofs == 0) info.set = 0; // a value after the closing zeros
            v.vol_ofs = v.vol_ofs2;
            ++changes;
        }
        if (info.filesize < v.vol_ofs) info.set = 0; // the value lies beyond the archive
    }
    // The last change opens a run that no later change closes.
    info.files_count = changes == 0 ? 0 : changes - 1;
}

// Leaves vol_ofs at the value of run n, vol_ofs2 at run n + 1, and the stream just after the first word of
// run n + 1. A continuation stands just after the first word of run n.
bool walk(CVeskFiles& v, std::uint32_t n, bool continuation) {
    ArchiveStream& s = v.veskf;
    bool ok;
    if (continuation) {
        ok = s.skip(-static_cast<std::int64_t>(kWordSize)) && read_le32(s, v.vol_ofs) &&
             read_past_run(s, v.vol_ofs, v.vol_ofs2);
    } else {
        s.seek(kTableStart);
        v.vol_ofs = 0;
        ok = read_le32(s, v.vol_ofs2);
        for (std::uint32_t counter = 0; ok && counter <= n; ++counter) {
            v.vol_ofs = v.vol_ofs2;
            ok = read_past_run(s, v.vol_ofs, v.vol_ofs2);
        }
    }
    if (!ok) v.Msg("ReadRec: Error reading\n");
    return ok;
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    default_name(v, n);
    v.FileRec.offset = v.vol_ofs;
    v.FileRec.size = v.vol_ofs2 - v.vol_ofs;
    return true;
}

} // namespace

const FormatSteps vol_steps = {header, walk, entry};

} // namespace formats
