// Reading the viewed entry's bytes where they are asked for.
#include "main/view_bytes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unistd.h>

#include "output/entry_copy.h"

namespace view {
namespace {

// Bytes passed over on the way to a later place of a packed entry.
std::array<std::uint8_t, 16384> g_skip;

} // namespace

bool EntryBytes::open(const CVeskFiles& v) {
    if (!src_.open(v)) return false;
    claimed_ = v.FileRec.size;
    // A packed entry keeps the claimed size here, as the file's length says nothing of its
    // unpacked bytes. So does an entry whose file length cannot be had; its reads then come up
    // short at the file's end.
    held_ = claimed_;
    if (packed()) {
        restart_unpacking();
        return true;
    }
    const std::int64_t file = entry_copy::data_size(v);
    if (file < 0) return true;
    // An offset at or behind the file's end gives 0, since the unsigned subtraction would wrap.
    // With offset 1000, size 500 and a file of 1200 bytes, held_ becomes 200.
    const std::uint64_t have = src_.offset() >= static_cast<std::uint64_t>(file)
                                   ? 0
                                   : static_cast<std::uint64_t>(file) - src_.offset();
    held_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(claimed_, have));
    return true;
}

std::size_t EntryBytes::read(std::uint64_t at, std::uint8_t* out, std::size_t n) {
    if (at >= held_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, held_ - at));
    return packed() ? read_packed(at, out, n) : read_plain(at, out, n);
}

std::size_t EntryBytes::read_plain(std::uint64_t at, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(src_.fd(), out + got, n - got, static_cast<off_t>(src_.offset() + at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    // One mask byte serves for every position, so a read may begin anywhere in the entry.
    if (src_.mask() != 0)
        for (std::size_t k = 0; k < got; ++k) out[k] ^= src_.mask();
    return got;
}

void EntryBytes::restart_unpacking() {
    unpack_.emplace(src_.fd(), src_.offset(), src_.packing().stored, claimed_);
}

std::size_t EntryBytes::read_packed(std::uint64_t at, std::uint8_t* out, std::size_t n) {
    // Bytes before the damage can still be read again; a read at or behind it ends here without
    // unpacking once more.
    if (damaged_ && at >= damaged_at_) return 0;
    // Unpacking goes forward alone: with 5000 bytes made, a read at 6000 passes over 1000, and one
    // at 4000 starts again from byte 0.
    if (unpack_->made() > at) restart_unpacking();
    // Passes over the bytes before `at`, then makes the ones asked for.
    auto make = [&](std::uint8_t* into, std::size_t want) {
        std::size_t done = 0;
        while (done < want) {
            std::size_t got = 0;
            // Ok with no bytes counts as damage too, which keeps this loop from running for ever.
            if (unpack_->read(into + done, want - done, got) != extraction::RunUnpacker::Status::Ok ||
                got == 0) {
                damaged_ = true;
                damaged_at_ = unpack_->made();
                break;
            }
            done += got;
        }
        return done;
    };
    while (unpack_->made() < at) {
        const auto skip =
            static_cast<std::size_t>(std::min<std::uint64_t>(g_skip.size(), at - unpack_->made()));
        if (make(g_skip.data(), skip) < skip) return 0;
    }
    return make(out, n);
}

} // namespace view
