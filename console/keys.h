// Decoding terminal key bytes into the DOS form: a plain key, or an extended key (0, then a scan code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace con {

// A decoded key: a byte 0 to 255, or kExtended plus the scan code.
inline constexpr int kExtended = 0x100;
inline constexpr int kEsc = 27;
inline constexpr int kEnter = 13;
inline constexpr int kBackspace = 8; // Ctrl-H
inline constexpr int kDelete = 0x7F; // what most terminals send for Backspace

// Scan codes of the extended keys, as getch() returns them after the 0. They are the codes of the capital
// letters H, P, K, M, I, Q, G and O, which is why a plain capital can pass for its extended key.
inline constexpr char kScanUp = 'H';
inline constexpr char kScanDown = 'P';
inline constexpr char kScanLeft = 'K';
inline constexpr char kScanRight = 'M';
inline constexpr char kScanPgUp = 'I';
inline constexpr char kScanPgDn = 'Q';
inline constexpr char kScanHome = 'G';
inline constexpr char kScanEnd = 'O';

struct KeyDecode {
    enum Status {
        Key,       // `key` was read from the first `used` bytes
        Swallowed, // the first `used` bytes were an escape sequence without a meaning here
        NeedMore,  // the bytes may be the start of a sequence: wait for more
    };
    Status status;
    int key;
    std::size_t used;
};

// Decodes the first key of `in` (which must not be empty). With `more_may_follow` false nothing else is
// coming (end of input, or the lone-Esc timeout has passed), so NeedMore is never returned.
KeyDecode decode_key(std::span<const std::uint8_t> in, bool more_may_follow);

} // namespace con
