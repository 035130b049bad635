// The WAD2 layout, which WAD3 shares under its own signature: a header of the signature, the entry count
// and the directory's offset, then 32-byte entries of offset, size in the archive, full (unpacked) size,
// type, compression and two padding bytes, and the name last. The size in the archive is what extraction
// copies; the others are carried along. Used by the rows of those formats.
#pragma once

#include <string_view>

#include "archive/formats/table.h"
#include "plan/fields.h"

namespace formats::wad2layout {

// Header.
constexpr std::uint32_t kCountAt = 4; // followed by the directory offset
constexpr std::uint32_t kDirectoryAt = 8;
constexpr std::uint32_t kHeaderSize = 12;

// Directory entry.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_wad2Rec::kSize; // 32
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kFullAt = 8;
constexpr std::size_t kTypeWordAt = 12;
constexpr std::size_t kNameAt = 16;
constexpr std::size_t kNameWidth = 16;
static_assert(kNameAt + kNameWidth == kEntrySize);

// One format of the layout. Traits: kSignature (four bytes) and rec(v), the format's entry buffer.
template <class L> struct Directory {
    static void header(CVeskFiles& v) {
        read_count_and_directory(v, kCountAt);
        set_fixed_entries(v, L::rec(v), kNameWidth);
    }

    static bool entry(CVeskFiles& v) {
        const std::uint8_t* b = v.entry_at;
        CVeskFiles::s_wad2Rec& r = L::rec(v);
        r.offset = le32(b + kOffsetAt);
        r.size = le32(b + kSizeAt);
        r.u1 = le32(b + kFullAt);
        r.u2 = le32(b + kTypeWordAt);
        copy_field(r.name, b + kNameAt, kNameWidth);
        take_entry(v, r);
        return true;
    }
};

// Writing. Canonical layout: the header, the entries' data in directory order, the directory after them.
// The full size is "full" (as the game reads it), the type word "type", "compression" and "pad".
constexpr std::size_t kFull = 0;
constexpr plan::FieldSpecs kEntryFields = {{{.key = "full", .width = 4, .at = kFullAt},
                                            {.key = plan::kTypeKey.data(), .width = 1, .at = kTypeWordAt},
                                            {.key = "compression", .width = 1, .at = kTypeWordAt + 1},
                                            {.key = "pad", .width = 2, .at = kTypeWordAt + 2}}};
static_assert(plan::fields_fit(kEntryFields, kNameAt));

template <class L> struct Writer {
    static void read_archive(CVeskFiles& v, plan::Plan& p) { fixed_directory_at(v, p); }

    static void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
        std::uint8_t b[kEntrySize]{};
        raw_entry(v, n, b);
        e.name = p.keep(plan::field_name(b + kNameAt, kNameWidth));
        plan::read_entry_fields(p, kEntryFields, b, e);
    }

    static std::uint64_t directory_size(const plan::Plan& p) {
        return p.entries.size() * std::uint64_t{kEntrySize};
    }

    // The full size follows the entry when its file changed and it was the stored size before.
    static std::uint64_t full_size(const plan::Plan& p, const plan::Entry& e) {
        if (!p.fields_of(e)[kFull].set) return e.size;
        const std::uint64_t full = p.fields_of(e)[kFull].number;
        return e.has_recorded && e.recorded != e.size && full == e.recorded ? e.size : full;
    }

    static bool encode(const plan::Plan& p, plan::Out& out) {
        static_assert(L::kSignature.size() == 4);
        std::uint8_t h[kHeaderSize];
        std::copy_n(L::kSignature.data(), 4, h);
        plan::put_le32(h + kCountAt, p.entries.size());
        plan::put_le32(h + kDirectoryAt, p.placed_directory);
        if (!out.at(0) || !out.put(h, sizeof h) || !out.at(p.placed_directory)) return false;
        for (const plan::Entry& e : p.entries) {
            std::uint8_t b[kEntrySize];
            plan::put_le32(b + kOffsetAt, e.placed);
            plan::put_le32(b + kSizeAt, e.size);
            plan::write_fields(p.fields_of(e), kEntryFields, b);
            plan::put_le32(b + kFullAt, full_size(p, e)); // over the one written: it follows the size
            plan::put_name(b + kNameAt, e.name, kNameWidth);
            if (!out.put(b, sizeof b)) return false;
        }
        return true;
    }
};

// The writer's rules of a format of the layout.
template <class L> constexpr plan::Rules rules() {
    using W = Writer<L>;
    return {
        .name_width = kNameWidth,
        .nul_in_name = true,
        .zero_ended = true,
        .separator = '/',
        .max_count = 0xFFFFFFFFu / kEntrySize,
        .header_size = kHeaderSize,
        .dir_place = plan::DirPlace::Anywhere,
        .data_place = plan::DataPlace::Anywhere,
        .fields = kEntryFields,
        .read_archive = W::read_archive,
        .read_entry = W::read_entry,
        .directory_size = W::directory_size,
        .encode = W::encode,
    };
}

} // namespace formats::wad2layout
