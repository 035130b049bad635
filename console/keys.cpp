// Key decoding: the sequences of common terminals, driven by one table.
#include "console/keys.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace con {
namespace {

struct Sequence {
    std::string_view bytes;
    char scan;
};

// Both cursor-key modes (CSI and SS3) and the Home/End forms of xterm, rxvt and the Linux console.
// clang-format off
constexpr std::array<Sequence, 18> kSequences = {{
    {"\x1b[A", kScanUp},    {"\x1bOA", kScanUp},
    {"\x1b[B", kScanDown},  {"\x1bOB", kScanDown},
    {"\x1b[D", kScanLeft},  {"\x1bOD", kScanLeft},
    {"\x1b[C", kScanRight}, {"\x1bOC", kScanRight},
    {"\x1b[5~", kScanPgUp}, {"\x1b[6~", kScanPgDn},
    {"\x1b[H", kScanHome},  {"\x1bOH", kScanHome}, {"\x1b[1~", kScanHome}, {"\x1b[7~", kScanHome},
    {"\x1b[F", kScanEnd},   {"\x1bOF", kScanEnd},  {"\x1b[4~", kScanEnd},  {"\x1b[8~", kScanEnd},
}};
// clang-format on

// Longer sequences than this are junk; they are swallowed in pieces rather than buffered without end.
constexpr std::size_t kMaxSequence = 32;

// Ctrl-@ (a NUL byte) is the extended key 3 on DOS, so 0 always announces a scan code.
constexpr int kCtrlAtScan = 3;

constexpr bool is_param(std::uint8_t c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool is_intermediate(std::uint8_t c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool is_final(std::uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// The length of the escape sequence (ESC [ ... final, ESC O ... final, or the console's ESC [ [ x) at the
// start of `in`; 0 when the bytes end before it does; a shorter length when a byte breaks it off.
struct Extent {
    std::size_t len;
    bool complete;
};

Extent sequence_extent(std::span<const std::uint8_t> in) {
    std::size_t i = 2;
    if (in[1] == '[' && in.size() > 2 && in[2] == '[') {
        if (in.size() < 4) return {in.size(), false};
        return is_final(in[3]) ? Extent{4, true} : Extent{3, true};
    }
    const bool csi = in[1] == '[';
    for (; i < in.size() && i < kMaxSequence; ++i) {
        const std::uint8_t c = in[i];
        if (is_final(c)) return {i + 1, true};
        if (is_param(c) || (csi && is_intermediate(c))) continue;
        return {i, true}; // broken off: the byte is read on its own
    }
    if (i >= kMaxSequence) return {i, true};
    return {in.size(), false};
}

} // namespace

KeyDecode decode_key(std::span<const std::uint8_t> in, bool more_may_follow) {
    const std::uint8_t c = in[0];
    if (c != kEsc) {
        if (c == '\r' || c == '\n') return {KeyDecode::Key, kEnter, 1};
        if (c == 0) return {KeyDecode::Key, kExtended + kCtrlAtScan, 1};
        return {KeyDecode::Key, c, 1};
    }
    if (in.size() == 1) {
        if (more_may_follow) return {KeyDecode::NeedMore, 0, 0};
        return {KeyDecode::Key, kEsc, 1};
    }
    if (in[1] != '[' && in[1] != 'O') return {KeyDecode::Key, kEsc, 1};

    const Extent e = sequence_extent(in);
    if (!e.complete) {
        if (more_may_follow) return {KeyDecode::NeedMore, 0, 0};
        return {KeyDecode::Swallowed, 0, e.len};
    }
    const std::string_view seq(reinterpret_cast<const char*>(in.data()), e.len);
    const auto* hit =
        std::find_if(kSequences.begin(), kSequences.end(), [&](const Sequence& s) { return s.bytes == seq; });
    if (hit == kSequences.end()) return {KeyDecode::Swallowed, 0, e.len};
    return {KeyDecode::Key, kExtended + hit->scan, e.len};
}

} // namespace con
