// The archive object: the open archive, what is known of it, the current directory entry and the patterns
// the commands look for. The program has one instance, veskf.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/stream.h"

class CVeskFiles {
public:
    enum veskftypes : std::int16_t {
        veskftype_lgp = 0,
        veskftype_pak,
        veskftype_wad2,
        veskftype_iwad,
        veskftype_pwad,
        veskftype_grp,
        veskftype_lbx,
        veskftype_vol,
        veskftype_wtn,
        veskftype_dune2,
        veskftype_moor3,
        veskftype_swine,
        veskftype_roll,
        veskftype_wad3,
        veskftype_dk,
        // Variants of the formats above, each a format of its own.
        veskftype_lbxmoo,
        veskftype_moorw,
        veskftype_moorxxl,
        veskftype_moorjnr,
        veskftype_pvol,
        veskftype_dvol,
        veskftypes_count,
        veskftype_unknown = veskftypes_count,
    };

    // The formats of the usage screen's list: those before the variants.
    static constexpr int kUsageFormats = veskftype_roll + 1;

    enum msgmodes : std::int16_t { TEXTLINE = 0, SAMELINE = 1, NOMESSAGES = 2 };

    static constexpr int kNameSize = 256;    // names and paths: 255 characters and the NUL
    static constexpr int kMaxPatterns = 200; // one full EF batch is matched at once
    static constexpr int kTypeNameSize = 30; // a FileTypeName row

    // Entry buffers. Fixed-length entries are decoded field by field from the bytes read; the names keep
    // their field's width plus room for a terminator.
    struct s_lgpRec {
        static constexpr std::uint32_t kSize = 27;
        std::array<char, 21> name;
        std::uint32_t offset;
        std::array<std::uint8_t, 3> info;
    };
    struct s_pakRec {
        static constexpr std::uint32_t kSize = 64;
        std::array<char, 57> name;
        std::uint32_t offset, size;
    };
    struct s_wad2Rec {
        static constexpr std::uint32_t kSize = 32;
        std::uint32_t offset, size, u1, u2;
        std::array<char, 17> name;
    };
    struct s_ipwadRec {
        static constexpr std::uint32_t kSize = 16;
        std::uint32_t offset, size;
        std::array<char, 9> name;
    };
    struct s_grpRec {
        static constexpr std::uint32_t kSize = 16;
        std::array<char, 13> name;
        std::uint32_t size;
    };
    struct s_lbxRec {
        static constexpr std::uint32_t kSize = 20;
        std::array<char, 13> name;
        std::uint32_t offset, size;
    };
    struct s_volRec {
        std::uint32_t offset;
    };
    struct s_wtnRec {
        std::int32_t rec_type;
        std::uint8_t u1;
        std::uint32_t name_len;
        std::array<char, kNameSize> name;
        std::uint32_t subfiles_count, offset, size;
        std::int32_t u2;
        std::uint32_t name_at, stored_len; // where the name lies, and its whole length
    };
    struct s_dune2Rec {
        std::uint32_t offset;
        std::array<char, kNameSize> name;
        std::uint32_t name_at, stored_len; // where the name lies, and its whole length
    };
    struct s_moor3Rec {
        static constexpr std::uint32_t kSize = 64;
        std::array<char, 49> name;
        std::uint32_t offset, size;
        std::array<std::uint32_t, 2> u;
    };
    // The LBX of offsets: entry n runs from word n of the table to word n + 1; a name from the 0x200 table.
    struct s_lbxmooRec {
        static constexpr std::uint32_t kSize = 4;
        std::array<char, 10> name;
        std::uint32_t offset, size;
    };
    // The Moorhuhn DAT whose names are 64 bytes wide, and the one of 128-byte entries.
    struct s_moorxxlRec {
        static constexpr std::uint32_t kSize = 80;
        std::array<char, 65> name;
        std::uint32_t offset, size;
    };
    struct s_moorjnrRec {
        static constexpr std::uint32_t kSize = 128;
        std::array<char, 105> name;
        std::uint32_t offset, size;
    };
    // The index entries of the Dynamix volumes: where the data block lies, its length and its compression;
    // "VOL " also the name's place among the names.
    struct s_pvolRec {
        static constexpr std::uint32_t kSize = 17;
        std::uint32_t offset, size;
        std::uint8_t compression;
    };
    struct s_dvolRec {
        static constexpr std::uint32_t kSize = 14;
        std::uint32_t name_at;
        std::uint32_t offset, size;
        std::uint8_t compression;
    };
    struct s_swineRec {
        std::int8_t u1;
        std::uint8_t name_len;
        std::array<char, kNameSize> name;
        std::uint32_t offset, size;
        std::array<std::uint8_t, 5> u2;
    };
    struct s_rollRec {
        static constexpr std::uint32_t kSize = 16;
        std::uint32_t offset, size, u1, u2;
    };
    // The PAK with packed entries: the Quake PAK's entry and two words more.
    struct s_dkRec {
        static constexpr std::uint32_t kSize = 72;
        std::array<char, 57> name;
        std::uint32_t offset, size; // size: the unpacked length, for a packed entry
        std::uint32_t packed_size;  // the bytes the packed data takes in the archive
        std::uint32_t packed;       // 0: stored as it is; else packed
    };

    // What is known of the open archive: set by Open, detection and the header step, read by the rest.
    struct s_VeskfInfo {
        std::array<char, kNameSize> filedir;  // path up to its last separator, as typed
        std::array<char, kNameSize> filename; // base name, no extension, lower case
        // Extension, lower case; kept whole, so that a long one never passes an extension test.
        std::array<char, kNameSize> fileextension;
        std::array<char, kNameSize> filenm; // the whole path, as typed
        std::uint32_t filesize;             // archive size in bytes (at most 4 GiB - 1)
        std::uint32_t files_count;          // directory entries (while count_pending, at most this many)
        std::int16_t type;                  // the format, a veskftypes value
        std::uint32_t lib_start;            // where the directory (entry 0 or the walk) starts
        std::uint32_t lib_size;             // directory length, where stored
        std::uint32_t data_start;           // start of the stored data, where needed
        const void* rec;                    // the format's entry buffer
        std::uint32_t rec_len;              // fixed entry length; 0 for variable ones
        std::uint32_t name_len;             // width of a stored name; informative only
        std::int16_t set;                   // 1: header accepted, 0: rejected
        // 1 while the count is left to the reading in order (CountWhileReading): reading on past the last
        // entry sets files_count and clears this.
        std::int16_t count_pending;
        // Where detection found the RollCage data file (the sibling with the img extension, case-blind).
        std::array<char, kNameSize> datafile;
    };

    // How an entry's bytes are stored, where a format packs them. A packed entry's data take `stored` bytes
    // of the archive from FileRec.offset on and unpack to FileRec.size bytes.
    struct s_Packing {
        enum Method : std::uint8_t {
            None = 0,   // stored as they are
            DkRuns = 1, // the run and back-reference codes of the PAK with 72-byte entries
        };
        Method method = None;
        std::uint32_t stored = 0;
        bool operator==(const s_Packing&) const = default;
    };

    // The current directory entry: filled by ReadRec (or the browser), read by matching and extraction.
    struct s_FileRec {
        std::array<char, kNameSize> name;
        std::uint32_t offset;
        std::uint32_t size;
        std::int16_t set;
        // How many leading bytes of name are the user's own text (the archive's base name in a default name):
        // those are shown and written to disk as typed, not taken as code page 437.
        std::uint16_t typed_len;
        // How the entry's bytes are stored: `size` is always the length that extraction gives.
        s_Packing packing;
        // A stored name longer than name holds (Dune 2 and WTN names have no bound): its whole length and
        // where its bytes lie in the archive. 0 when name is the whole name. Such a name cannot be written
        // whole, so it is never extracted under its first 255 characters; L and P read it from the archive.
        std::uint32_t long_len;
        std::uint32_t long_at;
    };

    // Part of a message that is the user's own text (a path as typed), shown as its own characters.
    struct TypedSpan {
        std::size_t from = 0;
        std::size_t len = 0;
    };

    std::array<const char*, kMaxPatterns> FileToFind{}; // patterns to match, owned by the caller
    std::int16_t FilesToFind = 0;                       // valid FileToFind entries
    std::array<std::array<char, kTypeNameSize>, veskftypes_count> FileTypeName{}; // from the format rows
    s_VeskfInfo VeskfInfo{};
    s_FileRec FileRec{};
    ArchiveStream veskf;         // the open archive
    std::uint32_t recpos = 0;    // stream position after the entry read last: where entry rec_num + 1 begins
    std::int16_t recpos_set = 0; // 1 once an entry has been read since Open
    std::int32_t rec_num = -1;   // the entry read last; -1 for none

    // Per-format state, one group per format: its entry buffer (where its entry step or walk decodes the
    // entry just read) and the running values that let entry n + 1 after entry n read on, never walk again.
    // Fixed members of the one object, so that reading allocates nothing; only the format's own file
    // touches its group.
    s_lgpRec lgpRec{};
    s_pakRec pakRec{};
    s_wad2Rec wad2Rec{};
    s_ipwadRec ipwadRec{}; // IWAD and PWAD
    s_grpRec grpRec{};
    std::uint32_t grp_next_offset = 0; // derived data offset of entry rec_num + 1
    s_lbxRec lbxRec{};
    s_volRec volRec{};
    std::uint32_t vol_run_value = 0;      // value of offset run n: entry n's offset
    std::uint32_t vol_next_run_value = 0; // value of run n + 1: where entry n ends
    s_wtnRec wtnRec{};
    s_dune2Rec dune2Rec{};
    std::uint32_t dune2_next_offset = 0; // the offset word after entry n; 0 after the last entry
    s_moor3Rec moor3Rec{};
    s_swineRec swineRec{};
    s_rollRec rollRec{};
    s_wad2Rec wad3Rec{}; // WAD3: the WAD2 layout
    s_dkRec dkRec{};
    s_lbxmooRec lbxmooRec{};
    std::uint32_t lbxmoo_named = 0; // how many entries, from the first, the 0x200 table names
    s_moor3Rec moorwRec{};
    s_moorxxlRec moorxxlRec{};
    std::uint32_t moorxxl_data_at = 0; // lowest data offset of the entries read so far, in order
    s_moorjnrRec moorjnrRec{};
    s_pvolRec pvolRec{};
    s_dvolRec dvolRec{};
    std::uint32_t dvol_strings_at = 0;  // both volumes: the names' first byte
    std::uint32_t dvol_strings_end = 0; // and the first byte after them
    std::uint32_t dvol_next_name = 0;   // PVOL, names in order: where entry rec_num + 1's name begins

    // What went wrong, beside the message that told it: a caller that words its own reports (L, P, X)
    // decides on the record, and the messages keep their fixed texts. Open starts it afresh, and so do
    // every ReadRec that reads an entry and every Extract; kind None after ReadRec with FileRec.set 0
    // means that the entry step refused the entry without a message.
    struct s_Fault {
        enum Kind : std::uint8_t {
            None,
            PathTooLong,     // Open: the path has kNameSize characters or more
            CannotOpen,      // Open: the file cannot be opened for reading (error: why)
            PipeNotHeld,     // Open: a piped archive could not be copied to a temporary file (error: why)
            HeadUnreadable,  // detection: the first bytes cannot be read (error: why; 0 for a short file)
            DirectoryCut,    // Open: the directory claims `entry` entries, more than fit (files_count)
            EntryOutside,    // ReadRec: entry `entry` would end past the end of the archive
            EntryUnreadable, // ReadRec: entry `entry` cannot be read whole (error: why; 0 where the file ends)
            // Extract, for the entry in FileRec (`entry`: the one read last):
            OutputRefused,      // its output name is refused, or no file can be made there (error: why, or 0)
            DataFileUnopenable, // the data file that holds it cannot be opened (error: why)
            DataUnreadable,     // its bytes cannot be read (error: why)
            WriteFailed,        // its file cannot be written whole (error: why)
            EntryDamaged,       // it runs past the end of the archive: written, the rest as zeros
        };
        Kind kind = None;
        int error = 0;           // the system's error number; 0 when it gave none
        std::uint32_t entry = 0; // the entry concerned, from 0 (for DirectoryCut, the count claimed)
    };
    s_Fault Fault{};
    mutable std::array<char, 96> FaultText{}; // where FaultReason words a record that holds numbers

    msgmodes MsgMode = TEXTLINE;
    // When set, every message goes here instead of the message line: the commands whose output is data
    // (a listing, an entry's bytes) report on standard error and keep the screen out of it.
    void (*MsgSink)(const char* text) = nullptr;
    // The sink of every caller that words its reports from the fault record instead (the commands for
    // scripts, X, B, the edits, the mount): the messages are dropped.
    static void DropMessage(const char* /*text*/) {}
    // Set before Open by a caller that reads the directory once, in order from entry 0, and no other way (a
    // listing): the formats that must walk their whole directory to count it then leave the count to that
    // reading, which finds it on the way, instead of walking the directory twice.
    bool CountWhileReading = false;
    // Set before reading by the commands that show and take names as the archive stores them (L, P): a
    // format whose entries the design names by number (GRP) then gives each entry's stored name, where it
    // has one. The DOS commands and the browser keep the numbered names.
    bool StoredNames = false;

    // The fixed-length path of the frame: the entry step decodes the entry's bytes at entry_at, which points
    // into the stream's buffer where it holds them whole and else at entry_bytes, where they were read.
    std::array<std::uint8_t, 128> entry_bytes{};
    const std::uint8_t* entry_at = entry_bytes.data();

    CVeskFiles();
    ~CVeskFiles();
    CVeskFiles(const CVeskFiles&) = delete;
    CVeskFiles& operator=(const CVeskFiles&) = delete;

    int Open(const char* VeskFileName);
    void ReadRec(long num);
    // True when the entry was written whole; every outcome is also shown through Msg.
    bool Extract(const char* directory = nullptr);
    void MakeDir(const char* path);
    // Whether `st` is a file the archive is read from: the archive, or the RollCage data file. Neither is
    // ever written, or an entry or a list named like the archive would take the archive's place.
    bool IsArchiveFile(const struct stat& st) const;
    int IsThisFileToFind();
    void Close();
    int GetFileType();
    void GetFileMainInfo(veskftypes type);
    void Msg(const char* mmsg);
    // Records the fault and shows its message.
    void Fail(s_Fault::Kind kind, const char* mmsg, std::uint32_t entry = 0, int error = 0);
    // Why, in a few words for a report line ("Input/output error", "directory holds 3 of 9 entries"); empty
    // for None. Valid until the next call.
    const char* FaultReason() const;
    // The spans must be in order and must not overlap.
    void Msg(const char* mmsg, std::span<const TypedSpan> typed);
};

extern CVeskFiles veskf;

// The assertion report of the archive module: prints the expression, file VESKFS and the line, then ends
// the program abnormally. Guards programmer errors only, never input. `line` is not a line of this tree: it
// is the fixed number that the report has always carried for that assertion (492, 603, 824), part of the
// report's text, so it stays when code moves.
[[noreturn]] void veskfs_assert_fail(const char* expr, int line);
#define VESKFS_ASSERT(expr, line)                                                                            \
    do {                                                                                                     \
        if (!(expr)) veskfs_assert_fail(#expr, line);                                                        \
    } while (0)
