// The Moorhuhn DAT layouts whose directory ends with an entry named "****": a header laid out as an entry
// (the signature in its name field), then entries of a name field, the data's offset and its size. They
// differ in the name field's width and in what else ends the directory. Used by the rows of those layouts.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "archive/formats/table.h"

namespace formats::stars {

// One layout. Traits: kEntrySize, kNameWidth (the offset and the size follow the name field), kSignatures
// (each ends with its zero byte), kHeaderDataStart (whether the header's offset field is where the data
// begin; else the lowest offset of the entries read so far is), and rec(v), the layout's entry buffer.
template <class L> struct Directory {
    static constexpr std::uint32_t kDirectoryAt = L::kEntrySize; // the header is one entry long
    static constexpr std::size_t kOffsetAt = L::kNameWidth;
    static constexpr std::size_t kSizeAt = L::kNameWidth + 4;
    static_assert(kSizeAt + 4 <= L::kEntrySize);

    static bool detect(CVeskFiles&, const Head& head, int) {
        for (std::string_view s : L::kSignatures)
            if (head_is(head, 0, s)) return true;
        return false;
    }

    static void decode(CVeskFiles& v, const std::uint8_t* b) {
        auto& r = L::rec(v);
        copy_field(r.name, b, L::kNameWidth);
        r.offset = le32(b + kOffsetAt);
        r.size = le32(b + kSizeAt);
    }

    static void header(CVeskFiles& v) {
        CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
        info.lib_start = kDirectoryAt;
        std::uint8_t b[L::kEntrySize];
        v.veskf.seek(0);
        if (v.veskf.read_exact(b, sizeof b)) {
            decode(v, b);
            if (L::kHeaderDataStart) info.data_start = L::rec(v).offset;
        }
        set_fixed_entries(v, L::rec(v), L::kNameWidth);
    }

    // Whether entry n, whose bytes are at `b`, is the last: the one named "****" (its terminator included),
    // or the first that reaches where the data begin. The stream stands after it; `lowest` is the lowest
    // data offset of the entries before it, which this one lowers.
    static bool is_last(const CVeskFiles& v, const std::uint8_t* b, std::uint32_t& lowest) {
        if (std::memcmp(b, "****", 5) == 0) return true;
        const std::uint64_t after = v.veskf.tell();
        if (L::kHeaderDataStart) return after >= v.VeskfInfo.data_start;
        const std::uint32_t offset = le32(b + kOffsetAt);
        if (offset < lowest) lowest = offset;
        return after >= lowest;
    }

    // Counts the entries from the first on to the last, inclusive; a short read at the archive's end stops
    // the walk without counting. Only the last entry counted is decoded, as the walk leaves it.
    static void count(CVeskFiles& v) {
        CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
        info.files_count = 0;
        v.veskf.seek(kDirectoryAt);
        std::uint8_t b[L::kEntrySize];
        std::uint8_t last[L::kEntrySize];
        std::uint32_t lowest = 0xFFFFFFFFu;
        bool counted = false;
        while (v.veskf.read_exact(b, sizeof b)) {
            std::memcpy(last, b, sizeof last);
            counted = true;
            ++info.files_count;
            if (is_last(v, b, lowest)) break;
        }
        if (counted) decode(v, last);
    }

    // Under a pending count the entries come in order from the first, so the running lowest offset is the
    // count step's.
    static bool entry(CVeskFiles& v, std::uint32_t n, std::uint32_t& lowest) {
        const std::uint8_t* b = v.entry_at;
        decode(v, b);
        take_entry(v, L::rec(v));
        if (v.VeskfInfo.count_pending != 0) {
            if (n == 0) lowest = 0xFFFFFFFFu;
            if (is_last(v, b, lowest)) count_is(v, n + 1);
        }
        return true;
    }
};

} // namespace formats::stars
