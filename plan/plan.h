// The layout plan of an archive: everything a writer needs to make the archive again, read from an open
// archive (to unpack it, or to edit it) or from a manifest (to build one).
//
// A plan holds the archive-level fields (the format, the fields that are not entries, the bytes of gaps
// between what is known, the directory's place) and, per entry in directory order, its stored name bytes,
// every stored field, its offset and size, the entry whose bytes it shares, and where its bytes come from:
// a range of the old archive, or a file. Entry bytes are never held in memory, only where they are.
// Names, paths and byte fields are views of the plan's arena (`text`), which keeps them in a few blocks
// instead of one allocation each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plan/arena.h"
#include "plan/out.h"

class CVeskFiles;

namespace plan {

inline constexpr std::size_t kFields = 4; // per-entry and archive-level fields a format may name
inline constexpr std::uint32_t kNoFields = 0xFFFFFFFFu;
inline constexpr std::uint32_t kWorkedOut = 0xFFFFFFFFu; // FieldSpec::at of a field the format places itself

// A field that a format stores beside what every entry has: a number, or bytes of a fixed width.
struct FieldSpec {
    const char* key = nullptr;  // its name in a manifest; null: no such field
    std::uint32_t width = 0;    // bytes it takes in the archive (bytes: 0 for any number)
    bool bytes = false;         // written as hex bytes instead of a number
    std::uint64_t fallback = 0; // the value a manifest that leaves it out gets (numbers only)
    // Where it stands in its record (an entry's in the directory; the header for an archive-level field),
    // a number little-endian: read and written there by plan/fields.h. kWorkedOut: the format's own steps
    // read and write it (it has no fixed place, or its value follows from others).
    std::uint32_t at = kWorkedOut;
};
using FieldSpecs = std::array<FieldSpec, kFields>;

struct Value {
    std::uint64_t number = 0;
    std::string_view bytes; // for FieldSpec::bytes: in the plan's arena
    bool set = false;       // given by the archive or the manifest (else the format's default holds)
};

// Bytes of the archive that nothing known covers, kept where they were.
struct Gap {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    std::string_view bytes; // inline bytes, or empty when `path` holds them
    std::string_view path;  // a file below the manifest's directory holding them
    int line = 0;
    bool in_archive = false; // neither: the old archive holds them where they are
};

// A stretch of the archive that something known covers.
struct Span {
    std::uint64_t from = 0, to = 0;
};

// Descriptor: an open file (`fd`, the caller's), from `from_offset` on.
enum class From : std::uint8_t { Archive, File, Descriptor, Nothing };

// What the format itself writes: the stretch of the new archive that its encode step fills.
enum class Cover : std::uint8_t { None, Header, Directory, Trailer };

// Its members stand by width, widest first, so that no padding lies between them: a plan of a million
// entries holds a million of these.
struct Entry {
    Text name;                     // the stored name bytes, exactly (a fixed field without its zero padding)
    Text path;                     // below the manifest's directory (unpacking: where the bytes went)
    std::uint64_t size = 0;        // bytes of the entry as the archive will hold them
    std::uint64_t recorded = 0;    // size the manifest recorded (the unchanged size)
    std::uint64_t offset = 0;      // recorded data offset
    std::uint64_t from_offset = 0; // From::Archive, From::Descriptor: where the bytes start
    std::uint64_t placed = 0;      // set by the layout: data offset in the new archive
    std::int32_t share = -1;       // the earlier entry (index) whose bytes this one shares; -1 for none
    std::uint32_t number = 0;      // its number as L gives it (from 1); 0: none known
    // Unpacking: bytes the archive holds of it (below size: cut at the end). No format stores a size past
    // 32 bits, so neither can an archive hold more of an entry.
    std::uint32_t held = 0;
    // The CRC-32 of its bytes as unpacked, recorded for an entry whose bytes lie also in another's: which of
    // two such entries' files changed since, when they no longer agree.
    std::uint32_t sum = 0;
    std::uint32_t packed_bytes = 0; // unpacking: the packed bytes the archive holds of it (see `packing`)
    // Its file is the entry converted (a PNG, WAV or MIDI): 1 + its index in Plan::conversions; 0: as stored.
    std::uint32_t conversion = 0;
    int line = 0; // the manifest line that gave it
    // Its row of the plan's `fields`, where the format has fields of its own.
    std::uint32_t fields = kNoFields;
    // Building: the entry's file, kept open from its check to its copy where descriptors allow;
    // From::Descriptor: the open file.
    int fd = -1;
    From from = From::Nothing;
    // Unpacking: how the archive packs its bytes (a CVeskFiles::s_Packing::Method, 0 for not at all); a
    // packed entry is unpacked to its size.
    std::uint8_t packing = 0;
    // Kept where it was recorded, it would lie under this, written with bytes other than its own: laid out
    // anew.
    Cover covered = Cover::None;
    // Flags of a bit each: a million entries hold a million of them.
    bool has_recorded : 1 = false;
    bool has_offset : 1 = false;
    bool has_sum : 1 = false;
    // Its file no longer agrees with the bytes of an entry it shared or overlapped: laid out anew.
    bool unsettled : 1 = false;
    bool cut : 1 = false;
    // An edit: its bytes stand where the new archive needs them already, copied with the old archive's span.
    bool in_place : 1 = false;
};

using Fields = std::array<Value, kFields>;
inline constexpr Fields kUnsetFields{};

// An entry X wrote converted: what it holds, the CRC-32 of the file X wrote and of the bytes it stood for,
// and the file that keeps those bytes where the file cannot give them back exactly.
struct Conversion {
    std::uint8_t kind = 0; // a content::Kind
    std::uint32_t file_sum = 0;
    std::uint32_t raw_sum = 0;
    Text kept;          // below the manifest's directory; empty: encoding the file gives them back
    bool fresh = false; // a file B of a folder found, with no sums: always encoded anew
};

struct Plan {
    Arena text;    // what the views of names, paths and byte fields show; a plan is moved, never copied
    int type = -1; // a veskftypes value
    std::array<Value, kFields> field{};
    std::uint64_t size = 0; // recorded archive size
    bool has_size = false;
    int size_line = 0;                 // the manifest line that gave it
    std::uint64_t directory = 0;       // recorded directory offset
    std::uint64_t directory_bytes = 0; // and its recorded size
    bool has_directory = false;
    std::uint64_t count = 0; // the entries the directory counted, recorded where it held fewer
    bool has_count = false;
    int count_line = 0; // the manifest line that gave it
    std::vector<Gap> gaps;
    // Read with the gaps left for later: what the archive's header, directory, trailer and entries covered
    // as read, so that the gaps between can still be found after entries changed or went.
    std::vector<Span> known;
    std::vector<Entry> entries;
    // The entries' own fields, a row for each entry of a format that has them: most formats have none,
    // and a row is four times the size of the rest of an entry.
    std::vector<Fields> fields;
    std::vector<Conversion> conversions;
    // 768 bytes: the palette the entries were converted in where the archive has none of its own (one the
    // user named), for the files changed since; empty otherwise.
    std::string_view palette;
    // Set by the layout.
    std::uint64_t placed_directory = 0;
    std::uint64_t total = 0;       // size of the new archive
    bool kept = true;              // every region stands where the manifest recorded it
    std::int64_t first_moved = -1; // the entry (index) the layout moved first; -1: none, or the directory
    std::uint64_t kept_until = 0;  // below this recorded offset everything stands where it was
    // An edit of an archive: where entries keep their offsets and the directory is not fixed after the
    // header, every region that is unchanged (or still
    // fits) keeps its place, and what changed and no longer fits goes after everything, with the directory
    // when that changed. Where the directory is a file apart, changed bytes never reuse old room, so the
    // old directory still reads the new data file as it read the old one. The layout clears it where it
    // does not apply.
    bool keep_places = false;

    // A copy of the bytes in the plan's arena, a zero byte after it.
    Text keep(std::string_view bytes) { return text.text(bytes); }
    // An entry's own fields: its row, or all unset.
    const Fields& fields_of(const Entry& e) const {
        return e.fields == kNoFields ? kUnsetFields : fields[e.fields];
    }
    // Its row to fill, made where it has none yet.
    Fields& fields_for(Entry& e) {
        if (e.fields == kNoFields) {
            e.fields = static_cast<std::uint32_t>(fields.size());
            fields.emplace_back();
        }
        return fields[e.fields];
    }
};

// An entry's number as L gives it, where the plan knows it; else its place in the plan, from 1.
inline std::uint64_t number_of(const Plan& p, std::size_t i) {
    return p.entries[i].number != 0 ? p.entries[i].number : i + 1;
}

// Where a format's directory goes.
enum class DirPlace {
    AfterHeader, // right after the header, the data after it
    Anywhere,    // recorded where it was; canonically after the data
    Apart,       // a file of its own beside the data file (the header and directory go there)
};

// Where a format's data may go.
enum class DataPlace {
    Anywhere, // each entry's offset is stored: entries keep their places
    Packed,   // offsets are derived, in directory order, from the sizes: no room between entries
};

// What a format's writer knows of the format: its limits, its layout and its steps. A format's row names
// what differs from the defaults here.
struct Rules {
    const char* key = nullptr;   // the extension it builds a plain directory into (null: none)
    std::uint32_t name_width;    // longest stored name in bytes; 0: entries have no names
    bool nul_in_name;            // a name may hold zero bytes (a fixed field keeps bytes past its end)
    bool zero_ended = false;     // games read names up to a zero byte: a name A or N is given leaves room
    char separator = '\\';       // joins the levels of a plain directory's paths into names
    std::uint64_t max_count;     // most entries the directory can count
    std::uint64_t min_count = 0; // fewest entries the game (or detection) takes
    std::uint64_t max_size = 0xFFFFFFFFu; // largest archive (offsets and sizes are 32-bit)
    std::uint32_t header_size;            // bytes at the start before anything else
    std::uint32_t trailer_size = 0;       // bytes at the end after everything else
    std::uint32_t prefix = 0;             // bytes before each entry's data (a data record's head)
    bool last_to_end = false;             // the last entry runs to the archive's end (its size is not stored)
    DirPlace dir_place;
    DataPlace data_place;
    FieldSpecs fields{};  // per entry
    FieldSpecs archive{}; // archive-level

    // Unpacking: fills the archive-level fields, the recorded directory place and the known regions'
    // sizes from the open archive.
    void (*read_archive)(CVeskFiles& v, Plan& p) = nullptr;
    // Unpacking: after ReadRec(n), the stored name exactly and the entry's own fields (kept in p's arena).
    void (*read_entry)(CVeskFiles& v, std::uint32_t n, Plan& p, Entry& e) = nullptr;
    // The directory's size in bytes for the plan's entries.
    std::uint64_t (*directory_size)(const Plan& p) = nullptr;
    // A format's own check of an entry (characters the format cannot hold); null text for none.
    const char* (*check_entry)(const Entry& e) = nullptr;
    // A format's own check of entry i where it stands among the plan's entries; null text for none.
    const char* (*check_place)(const Plan& p, std::size_t i) = nullptr;
    // Writes the header, the directory and the trailer for the laid-out plan through `out`.
    bool (*encode)(const Plan& p, class Out& out) = nullptr;
    // A format's own check of the whole plan, before it is laid out; null text for none.
    const char* (*check_plan)(const Plan& p) = nullptr;
};

// The value of a field: given, or the spec's fallback.
inline std::uint64_t number(const std::array<Value, kFields>& f, const FieldSpecs& s, std::size_t k) {
    return f[k].set ? f[k].number : s[k].fallback;
}

// The longest name the user may give (A, N, B of a plain directory): the field, less the zero byte after
// it where the games read names up to one; and what a refusal adds to say so.
inline std::uint32_t given_name_room(const Rules& r) { return r.name_width - (r.zero_ended ? 1 : 0); }
inline const char* given_name_reason(const Rules& r) {
    return r.zero_ended ? " (the game reads a name up to a zero byte after it)" : "";
}

// The shares: an entry's `share` names an earlier entry whose bytes it takes (plan/shares.cpp).
// Whether the entry takes the bytes of another: an earlier one of the same size that shares none itself,
// where the format stores each entry's offset. A share of another size is none: the entry's bytes are its
// own.
bool shares(const Plan& p, const Rules& rules, const Entry& e);
// Entries whose bytes are another's, as read: the same offset and size as an earlier entry with bytes.
void find_shares(Plan& p);
// Entry i stands alone: the entries that shared its bytes keep them, the first of them holding them now.
void detach(Plan& p, std::size_t i);
// Shares pointing at or past `from` move by `by` (an entry inserted or removed before them).
void renumber_shares(Plan& p, std::int64_t from, std::int64_t by);
// The entries marked in `gone` are about to be removed: every share of the others names its entry as
// numbered once they are, and those that shared a removed entry's bytes hold them now, the first of them
// for the rest.
void share_without(Plan& p, const std::vector<bool>& gone);
// Whether the entry's bytes are written with those of the entry it shares: laid out at the same place.
inline bool placed_with_share(const Plan& p, const Entry& e) {
    return e.share >= 0 && p.entries[static_cast<std::size_t>(e.share)].placed == e.placed;
}

// Whether an edit with these rules lays out in place (Plan::keep_places holds): entries keep their offsets,
// and the directory is not fixed after the header.
bool keeps_places(const Rules& rules);

// Lays out the plan: keeps every region where the manifest recorded it while the entries before it (in the
// archive's order) are unchanged; lays out the first one that no longer fits, and everything after it,
// canonically. Sets placed, placed_directory, total and kept.
void lay_out(Plan& p, const Rules& rules);

// Unpacking: the bytes of the archive that the header, the directory, the trailer, the entries' data and
// their prefixes do not cover, and that are not all zeros, become gaps. `read` fills a buffer from the
// archive. `dir_size` is the directory's size as stored.
// Fills where and how long each gap is, and the bytes of a gap up to kHeldByScan long, which the scan has
// read already; the caller takes the bytes of a longer one.
inline constexpr std::uint64_t kHeldByScan = 256;
using ReadAt = std::size_t (*)(void* ctx, std::uint64_t at, void* dst, std::size_t n);
void find_gaps(Plan& p, const Rules& rules, std::uint64_t archive_size, ReadAt read, void* ctx);
// The same in two steps: what the plan's regions cover now, and the gaps between those spans.
std::vector<Span> known_spans(const Plan& p, const Rules& rules, std::uint64_t archive_size);
void find_gaps(Plan& p, std::vector<Span> known, std::uint64_t archive_size, ReadAt read, void* ctx);

} // namespace plan
