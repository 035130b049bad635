// VOL: a table of 32-bit offsets at the start of the archive; each change of value ends one stored file.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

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

// Word k of the table for entries at the given offsets: its length, each entry's start after the first, the
// end of the last, zeros.
std::uint32_t table_word(const plan::Plan& p, std::uint64_t length, std::size_t k, bool placed) {
    if (k == 0) return static_cast<std::uint32_t>(length);
    if (k > p.entries.size()) return 0;
    const plan::Entry& last = p.entries[k - 1];
    const std::uint64_t at = k < p.entries.size() ? (placed ? p.entries[k].placed : p.entries[k].offset)
                                                  : (placed ? last.placed : last.offset) + last.size;
    return static_cast<std::uint32_t>(at);
}

// Whether the archive's table says, word for word, what a table written for its entries would. Read in
// pieces: the table's length is the archive's word, not a size to allocate.
bool table_is_canonical(CVeskFiles& v, const plan::Plan& p, std::uint64_t length) {
    std::array<std::uint8_t, 4096> buf{};
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - at));
        if (v.veskf.read_at(kTableStart + at, buf.data(), want) != want) return false;
        for (std::size_t b = 0; b < want; b += kWordSize)
            if (le32(buf.data() + b) !=
                table_word(p, length, static_cast<std::size_t>((at + b) / kWordSize), false))
                return false;
        at += want;
    }
    return true;
}

// An archive's table that says the same in other words (a run of equal values, a closing value that is no
// zero) is kept whole as "table", and written again while the layout is kept. A table that claims more
// than the archive holds is no table to keep.
void read_archive(CVeskFiles& v, plan::Plan& p) {
    std::uint8_t b[kWordSize]{};
    v.veskf.read_at(kTableStart, b, sizeof b);
    p.has_directory = true;
    p.directory = kTableStart;
    p.directory_bytes = le32(b);
    if (p.directory_bytes > v.VeskfInfo.filesize || directory_size(p) != p.directory_bytes ||
        table_is_canonical(v, p, p.directory_bytes))
        return;
    const std::span<char> stored = p.text.room(static_cast<std::size_t>(p.directory_bytes));
    if (v.veskf.read_at(kTableStart, stored.data(), stored.size()) == stored.size())
        p.field[0] = {0, {stored.data(), stored.size()}, true};
}

// Whether a kept table, read as the header step reads it, still gives every entry's start and size: an
// edit that keeps every other entry in place (a deletion, a replacement in its room) changes what it must say.
bool table_says(const plan::Plan& p, std::string_view table) {
    const auto* words = reinterpret_cast<const std::uint8_t*>(table.data());
    if (table.size() < kWordSize) return false;
    std::uint64_t run = le32(words);
    std::size_t k = 0; // the entry that the current run starts
    for (std::size_t at = kWordSize; at + kWordSize <= table.size(); at += kWordSize) {
        const std::uint64_t word = le32(words + at);
        if (word == run) continue;
        // The change ends entry k; the one after the last entry's end is the closing one.
        if (k < p.entries.size() &&
            (word < run || p.entries[k].placed != run || p.entries[k].size != word - run))
            return false;
        ++k;
        run = word;
    }
    return k == p.entries.size() + 1;
}

// The table is written word by word: a kept length may be far more than its words.
bool encode(const plan::Plan& p, plan::Out& out) {
    const std::uint64_t length = directory_size(p);
    if (!out.at(kTableStart)) return false;
    if (p.kept && p.field[0].set && p.field[0].bytes.size() == length && table_says(p, p.field[0].bytes))
        return out.put(p.field[0].bytes.data(), p.field[0].bytes.size());
    const std::size_t words = p.entries.size() + 1;
    for (std::size_t k = 0; k < words; ++k) {
        std::uint8_t w[kWordSize];
        plan::put_le32(w, table_word(p, length, k, true));
        if (!out.put(w, sizeof w)) return false;
    }
    return out.zeros(static_cast<std::size_t>(length - words * kWordSize));
}

constexpr plan::Rules kWriter = {
    .key = "vol",
    .name_width = 0,
    .nul_in_name = false,
    .max_count = 0x3FFFFFFF,
    .header_size = 0,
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
    .recognised = "the extension .vol; an unsound offset table is refused",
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
