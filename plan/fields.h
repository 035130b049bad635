// A format's own fields that stand at a fixed place in a record (an entry's in the directory, or the
// header): read into the plan as the archive holds them and written back by the encode step, by this one
// pair of helpers, so that a field's place is said once, in its spec.
#pragma once

#include <cstdint>
#include <string_view>

#include "plan/plan.h"

namespace plan {

// The key of the field that holds a texture WAD entry's type byte: named by its format's spec, and set or
// read by B of a folder, A and X --convert, which know the entry's content.
inline constexpr std::string_view kTypeKey = "type";

// Whether the placed fields of `specs` each lie within a record of `size` bytes and apart from one another,
// a number 1 to 8 bytes wide: each format holds its specs to its records with it at build time.
constexpr bool fields_fit(const FieldSpecs& specs, std::uint32_t size) {
    for (std::size_t k = 0; k < kFields; ++k) {
        const FieldSpec& s = specs[k];
        if (s.key == nullptr || s.at == kWorkedOut) continue;
        if (s.width == 0 || (!s.bytes && s.width > 8) || s.at > size || s.width > size - s.at) return false;
        for (std::size_t j = 0; j < k; ++j) {
            const FieldSpec& t = specs[j];
            if (t.key != nullptr && t.at != kWorkedOut && s.at < t.at + t.width && t.at < s.at + s.width)
                return false;
        }
    }
    return true;
}

// The placed fields of `specs` from `record` into `f`, each as given: a number little-endian, bytes kept in
// p's arena.
void read_fields(Plan& p, const FieldSpecs& specs, const std::uint8_t* record, Fields& f);
// An entry's placed fields from its record, into its row of the plan.
inline void read_entry_fields(Plan& p, const FieldSpecs& specs, const std::uint8_t* record, Entry& e) {
    read_fields(p, specs, record, p.fields_for(e));
}

// The placed fields of `f` into `record`: a number as given or else its fallback, little-endian; bytes
// where given (else the record keeps what stands there: zeros, or a default the format put first).
void write_fields(const Fields& f, const FieldSpecs& specs, std::uint8_t* record);

} // namespace plan
