// The per-format part of the archive object: the formats' numbers, each format's entry buffer and the
// running values that let its next entry be read on. A format adds its number and its group here.
#pragma once

#include <array>
#include <cstdint>

struct FormatRecords {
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

    static constexpr int kNameSize = 256; // names and paths: 255 characters and the NUL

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
};
