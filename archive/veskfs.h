// The archive object: the open archive, what is known of it, the current directory entry and the patterns
// the commands look for. The program has one instance, veskf.
#pragma once

#include <array>
#include <cstdint>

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
        veskftypes_count,
        veskftype_unknown = veskftypes_count,
    };

    enum msgmodes : std::int16_t { TEXTLINE = 0, SAMELINE = 1, NOMESSAGES = 2 };

    static constexpr int kNameSize = 256;    // names and paths: 255 characters and the NUL
    static constexpr int kMaxPatterns = 200; // one full EF batch is matched at once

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
    };
    struct s_dune2Rec {
        std::uint32_t offset;
        std::array<char, kNameSize> name;
    };
    struct s_moor3Rec {
        static constexpr std::uint32_t kSize = 64;
        std::array<char, 49> name;
        std::uint32_t offset, size;
        std::array<std::uint32_t, 2> u;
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

    struct s_VeskfInfo {
        std::array<char, kNameSize> filedir;
        std::array<char, kNameSize> filename;
        std::array<char, kNameSize> fileextension; // kept whole, so a long extension never passes a test
        std::array<char, kNameSize> filenm;
        std::uint32_t filesize;
        std::uint32_t files_count;
        std::int16_t type;
        std::uint32_t lib_start;
        std::uint32_t lib_size;
        std::uint32_t data_start;
        const void* rec;
        std::uint32_t rec_len;
        std::uint32_t name_len;
        std::int16_t set;
        // Where detection found the RollCage data file (the sibling with the img extension, case-blind).
        std::array<char, kNameSize> datafile;
    };

    struct s_FileRec {
        std::array<char, kNameSize> name;
        std::uint32_t offset;
        std::uint32_t size;
        std::int16_t set;
    };

    std::array<const char*, kMaxPatterns> FileToFind{};
    std::int16_t FilesToFind = 0;
    std::array<std::array<char, 30>, veskftypes_count> FileTypeName{};
    s_VeskfInfo VeskfInfo{};
    s_FileRec FileRec{};
    ArchiveStream veskf;
    std::uint32_t recpos = 0;
    std::int16_t recpos_set = 0;
    std::int32_t rec_num = -1;

    s_lgpRec lgpRec{};
    s_pakRec pakRec{};
    s_wad2Rec wad2Rec{};
    s_ipwadRec ipwadRec{};
    s_grpRec grpRec{};
    s_lbxRec lbxRec{};
    s_volRec volRec{};
    s_wtnRec wtnRec{};
    s_dune2Rec dune2Rec{};
    s_moor3Rec moor3Rec{};
    s_swineRec swineRec{};
    s_rollRec rollRec{};

    msgmodes MsgMode = TEXTLINE;

    // Bytes of the fixed-length entry just read, decoded by the format's entry step.
    std::array<std::uint8_t, 64> recbytes{};
    // Running values of the directory walks, so that reading entry n + 1 after entry n reads on.
    std::uint32_t vol_ofs = 0, vol_ofs2 = 0; // VOL: value of run n and of run n + 1
    std::uint32_t dune2_ofs = 0;             // Dune 2: offset word after entry n
    std::uint32_t grp_next_offset = 0;       // GRP: derived offset of entry rec_num + 1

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
};

extern CVeskFiles veskf;

// The assertion report of the archive module: prints the expression, file VESKFS and the line, then ends
// the program abnormally. Guards programmer errors only, never input.
[[noreturn]] void veskfs_assert_fail(const char* expr, int line);
#define VESKFS_ASSERT(expr, line)                                                                            \
    do {                                                                                                     \
        if (!(expr)) veskfs_assert_fail(#expr, line);                                                        \
    } while (0)
