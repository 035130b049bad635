// The shared reading and writing of a format's placed fields.
#include "plan/fields.h"

#include <algorithm>

namespace plan {

// Slot k of `f` belongs to slot k of `specs`; a slot with no key or no fixed place is left as the
// caller had it.
void read_fields(Plan& p, const FieldSpecs& specs, const std::uint8_t* record, Fields& f) {
    for (std::size_t k = 0; k < kFields; ++k) {
        const FieldSpec& s = specs[k];
        if (s.key == nullptr || s.at == kWorkedOut) continue;
        const std::uint8_t* b = record + s.at;
        if (s.bytes) {
            f[k] = {0, p.keep({reinterpret_cast<const char*>(b), s.width}), true};
            continue;
        }
        std::uint64_t v = 0;
        // From the last byte down, so the first ends lowest: bytes 34 12 (hex) give 0x12, then
        // 0x1234.
        for (std::uint32_t i = s.width; i-- > 0;) v = v << 8 | b[i];
        f[k] = {v, {}, true};
    }
}

void write_fields(const Fields& f, const FieldSpecs& specs, std::uint8_t* record) {
    for (std::size_t k = 0; k < kFields; ++k) {
        const FieldSpec& s = specs[k];
        if (s.key == nullptr || s.at == kWorkedOut) continue;
        // Given bytes are cut to the field's width, so they never reach its neighbour; shorter
        // ones leave the field's remaining bytes as they stood.
        if (!s.bytes)
            put_le(record + s.at, number(f, specs, k), s.width);
        else if (f[k].set)
            std::copy_n(f[k].bytes.data(), std::min<std::size_t>(f[k].bytes.size(), s.width), record + s.at);
    }
}

} // namespace plan
