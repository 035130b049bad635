// The Moorhuhn DAT layouts whose directory ends with an entry named "****": a header laid out as an entry
// (the signature in its name field), then entries of a name field, the data's offset and its size. They
// differ in the name field's width and in what else ends the directory. Used by the rows of those layouts.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "archive/formats/table.h"
#include "plan/fields.h"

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

// Writing. Canonical layout: the header, the directory, the entries' data in directory order. The header is
// kept as stored: its name field ("head", the signature), its offset field ("data") and the bytes after
// it ("tail"). Where the header's offset is where the data begin, it is kept while the layout is. An entry's two words after its size are
// carried as they were. A "****" entry is an entry like any other: X lists it, B writes it where it stands.
template <class L> struct Writer {
    using D = Directory<L>;
    static constexpr std::size_t kDataStart = 1;
    static constexpr std::uint32_t kUAt = D::kSizeAt + 4;
    static constexpr std::uint32_t kTailWidth = L::kEntrySize - D::kSizeAt;
    static_assert(kUAt + 8 == L::kEntrySize, "two words after the size");
    static constexpr plan::FieldSpecs kEntryFields = {
        {{.key = "u1", .width = 4, .at = kUAt}, {.key = "u2", .width = 4, .at = kUAt + 4}}};
    static constexpr plan::FieldSpecs kArchiveFields = {
        {{.key = "head", .width = L::kNameWidth, .bytes = true, .at = 0},
         {.key = "data", .width = 4, .at = D::kOffsetAt},
         {.key = "tail", .width = kTailWidth, .bytes = true, .at = D::kSizeAt}}};
    static_assert(plan::fields_fit(kEntryFields, L::kEntrySize) &&
                  plan::fields_fit(kArchiveFields, L::kEntrySize));

    static void read_archive(CVeskFiles& v, plan::Plan& p) {
        fixed_directory_at(v, p);
        std::uint8_t b[L::kEntrySize]{};
        v.veskf.read_at(0, b, sizeof b);
        plan::read_fields(p, kArchiveFields, b, p.field);
    }

    static void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
        std::uint8_t b[L::kEntrySize]{};
        raw_entry(v, n, b);
        e.name = p.keep(plan::field_name(b, L::kNameWidth));
        plan::read_entry_fields(p, kEntryFields, b, e);
    }

    static bool stars_name(std::string_view name) {
        return name.size() >= 4 && name.compare(0, 4, "****") == 0 && (name.size() == 4 || name[4] == '\0');
    }

    // The reading ends at an entry named "****": one that stands before others would hide them.
    static const char* check_place(const plan::Plan& p, std::size_t i) {
        return stars_name(p.entries[i].name) && i + 1 < p.entries.size()
                   ? "an entry named **** ends the directory: the entries after it would not be read"
                   : nullptr;
    }

    static std::uint64_t directory_size(const plan::Plan& p) {
        return p.entries.size() * std::uint64_t{L::kEntrySize};
    }

    // Kept while the whole layout and the directory's length are (the same header, directory and length
    // read the same) and the reading still ends with it past the directory's end: at the entry named ****,
    // or at the archive's end before another entry (a renamed ****, an entry grown at the end would let
    // it run on); otherwise the directory's end, where the reading then stops.
    static std::uint32_t data_start(const plan::Plan& p) {
        const std::uint64_t dir_end = D::kDirectoryAt + directory_size(p);
        const plan::Value& recorded = p.field[kDataStart];
        const bool dir_kept = p.has_directory && p.directory_bytes == directory_size(p);
        const bool ends = recorded.number <= dir_end ||
                          (!p.entries.empty() && stars_name(p.entries.back().name)) ||
                          p.total < dir_end + L::kEntrySize;
        const bool keep = recorded.set && ((p.kept && dir_kept && ends) || !L::kHeaderDataStart);
        return static_cast<std::uint32_t>(keep ? recorded.number : dir_end);
    }

    static bool encode(const plan::Plan& p, plan::Out& out) {
        std::uint8_t h[L::kEntrySize]{};
        const std::string_view signature = *L::kSignatures.begin(); // where the manifest gives no head
        std::copy_n(signature.data(), signature.size(), h);
        plan::write_fields(p.field, kArchiveFields, h);
        plan::put_le32(h + D::kOffsetAt, data_start(p)); // over the one written: it follows the layout
        if (!out.at(0) || !out.put(h, sizeof h)) return false;
        for (const plan::Entry& e : p.entries) {
            std::uint8_t b[L::kEntrySize];
            plan::put_name(b, e.name, L::kNameWidth);
            plan::put_le32(b + D::kOffsetAt, e.placed);
            plan::put_le32(b + D::kSizeAt, e.size);
            plan::write_fields(p.fields_of(e), kEntryFields, b);
            if (!out.put(b, sizeof b)) return false;
        }
        return true;
    }

    // The steps, as functions of the format's own file: a member of a class template is no constant to
    // every compiler.
    struct Steps {
        decltype(plan::Rules::read_archive) read_archive;
        decltype(plan::Rules::read_entry) read_entry;
        decltype(plan::Rules::directory_size) directory_size;
        decltype(plan::Rules::check_place) check_place;
        decltype(plan::Rules::encode) encode;
    };

    static constexpr plan::Rules rules(const Steps& s) {
        return {
            .name_width = L::kNameWidth,
            .nul_in_name = true,
            .max_count = (0xFFFFFFFFu - D::kDirectoryAt) / L::kEntrySize,
            .header_size = D::kDirectoryAt,
            .dir_place = plan::DirPlace::AfterHeader,
            .data_place = plan::DataPlace::Anywhere,
            .fields = kEntryFields,
            .archive = kArchiveFields,
            .read_archive = s.read_archive,
            .read_entry = s.read_entry,
            .directory_size = s.directory_size,
            .check_place = s.check_place,
            .encode = s.encode,
        };
    }
};

} // namespace formats::stars
