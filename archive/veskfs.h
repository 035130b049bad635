// The archive object: the open archive, what is known of it, the current directory entry and the patterns
// the commands look for. The program has one instance, veskf.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/format_records.h"
#include "archive/stream.h"

// The per-format part (the format numbers, the entry buffers and their running values) is its base.
class CVeskFiles : public FormatRecords {
public:
    enum msgmodes : std::int16_t { TEXTLINE = 0, SAMELINE = 1, NOMESSAGES = 2 };

    static constexpr int kMaxPatterns = 200; // one full EF batch is matched at once
    static constexpr int kTypeNameSize = 30; // a FileTypeName row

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
