// VOL: a table of 32-bit offsets at the start of the archive; each change of value ends one stored file.
#include <string>

#include "archive/formats/table.h"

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

// Known by its extension alone; the header step tests the table.
bool detect(CVeskFiles& v, const Head&, int) { return extension_is(v, "vol"); }

// Tests the table as it counts its runs: it may not decrease (but for one drop to the closing zeros), may
// not rise again after them, and may not point beyond the archive. A rejection reads on to the table's end.
void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.lib_start = kTableStart;
    info.rec_len = 0;
    info.rec = &v.volRec;
    info.name_len = 0;
    info.files_count = 0;
    v.veskf.seek(kTableStart);
    std::uint32_t run = 0; // the value of the run read last; word 0 opens the first run
    read_le32(v.veskf, run);
    if (run % kTableAlign != 0) {
        info.set = 0;
        return;
    }
    const std::uint32_t table_words = run / kWordSize;
    std::uint32_t word = 0;
    std::uint32_t changes = 0;
    for (std::uint32_t at = 1; at < table_words; ++at) {
        // A failed read would leave the word as it was, which changes nothing: the table is read up to the
        // end of the archive at most, whatever length its first word claims.
        if (!read_le32(v.veskf, word)) break;
        if (word < run && word != 0) info.set = 0; // the table decreases
        if (word != run) {
            if (run == 0) info.set = 0; // a value after the closing zeros
            run = word;
            ++changes;
        }
        if (info.filesize < run) info.set = 0; // the value lies beyond the archive
    }
    // The last change opens a run that no later change closes.
    info.files_count = changes == 0 ? 0 : changes - 1;
}

// Leaves vol_run_value at the value of run n, vol_next_run_value at run n + 1, and the stream just after the
// first word of run n + 1. A continuation stands just after the first word of run n.
// The table is counted with the header step, so a run that cannot be read is one the count holds.
bool walk_to_run(CVeskFiles& v, std::uint32_t n, bool continuation) {
    ArchiveStream& s = v.veskf;
    if (continuation)
        return s.skip(-static_cast<std::int64_t>(kWordSize)) && read_le32(s, v.vol_run_value) &&
               read_past_run(s, v.vol_run_value, v.vol_next_run_value);
    s.seek(kTableStart);
    v.vol_run_value = 0;
    if (!read_le32(s, v.vol_next_run_value)) return false;
    for (std::uint32_t counter = 0; counter <= n; ++counter) {
        v.vol_run_value = v.vol_next_run_value;
        if (!read_past_run(s, v.vol_run_value, v.vol_next_run_value)) return false;
    }
    return true;
}

Walked walk(CVeskFiles& v, std::uint32_t n, bool continuation) {
    return walk_to_run(v, n, continuation) ? Walked::Entry : Walked::Unreadable;
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    default_name(v, n);
    v.FileRec.offset = v.vol_run_value;
    v.FileRec.size = v.vol_next_run_value - v.vol_run_value;
    return true;
}

// Writing. The only layout: the table, then the entries' data in directory order with no room between.
// The table holds each entry's start, the end of the last and at least one closing zero, in whole 16
// bytes; an archive's longer table keeps its length. Equal offsets merge, so no entry may be empty.

std::uint64_t directory_size(const plan::Plan& p) {
    const std::uint64_t needed = (p.entries.size() + 2 + 3) / 4 * 4 * kWordSize;
    // A longer table keeps its length while the archive holds it.
    const bool held = !p.has_size || p.directory_bytes <= p.size;
    return p.has_directory && held && p.directory_bytes >= needed && p.directory_bytes % kTableAlign == 0
               ? p.directory_bytes
               : needed;
}

const char* check_entry(const plan::Entry& e) {
    return e.size == 0 ? "VOL cannot hold an empty entry: its offset would equal the next one's" : nullptr;
}

// The table for entries at the given offsets: its length, each entry's start after the first, the end of
// the last, zeros.
std::string table_for(const plan::Plan& p, bool placed) {
    const std::uint64_t length = directory_size(p);
    std::string t(static_cast<std::size_t>(length), '\0');
    auto* w = reinterpret_cast<std::uint8_t*>(t.data());
    plan::put_le32(w, length);
    for (std::size_t i = 1; i <= p.entries.size(); ++i) {
        const plan::Entry& last = p.entries[i - 1];
        const std::uint64_t at = i < p.entries.size() ? (placed ? p.entries[i].placed : p.entries[i].offset)
                                                      : (placed ? last.placed : last.offset) + last.size;
        plan::put_le32(w + i * kWordSize, at);
    }
    return t;
}

// An archive's table that says the same in other words (a run of equal values, a closing value that is no
// zero) is kept whole as "table", and written again while the layout is kept.
void read_archive(CVeskFiles& v, plan::Plan& p) {
    std::uint8_t b[kWordSize]{};
    v.veskf.read_at(kTableStart, b, sizeof b);
    p.has_directory = true;
    p.directory = kTableStart;
    p.directory_bytes = le32(b);
    std::string stored(static_cast<std::size_t>(p.directory_bytes), '\0');
    const bool whole = v.veskf.read_at(kTableStart, stored.data(), stored.size()) == stored.size();
    if (whole && directory_size(p) == p.directory_bytes && stored != table_for(p, false))
        p.field[0] = {0, std::move(stored), true};
}

bool encode(const plan::Plan& p, plan::Out& out) {
    const bool stored = p.kept && p.field[0].set && p.field[0].bytes.size() == directory_size(p);
    const std::string t = stored ? p.field[0].bytes : table_for(p, true);
    return out.at(kTableStart) && out.put(t.data(), t.size());
}

constexpr plan::Rules kWriter = {
    .key = "vol",
    .name_width = 0,
    .nul_in_name = false,
    .separator = '\\',
    .max_count = 0x3FFFFFFF,
    .min_count = 0,
    .max_size = 0xFFFFFFFFu,
    .header_size = 0,
    .trailer_size = 0,
    .prefix = 0,
    .last_to_end = false,
    .dir_place = plan::DirPlace::AfterHeader,
    .data_place = plan::DataPlace::Packed,
    .archive = {{{.key = "table", .width = 0, .bytes = true}}},
    .read_archive = read_archive,
    .read_entry = nullptr,
    .directory_size = directory_size,
    .check_entry = check_entry,
    .encode = encode,
};

} // namespace

constexpr Format vol_format = {
    .name = "VOL (Megatech)",
    .title = "VOL",
    .recognised = "the extension .vol and a sound offset table",
    .extension = "vol",
    .detect = detect,
    .header = header,
    .walk = walk,
    .entry = entry,
    .word = "vol",
    .writer = &kWriter,
};
static_assert(is_complete(vol_format));

} // namespace formats
