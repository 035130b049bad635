// The bytes a mount's files show, exactly those that P writes: the stored bytes (unscrambled), a packed
// entry unpacked. A damaged entry's reads fail with EIO from where the archive ends, never padded.
//
// Packed entries up to kWholeLimit are unpacked whole when opened and kept in a cache of the most recently
// opened ones, at most kCacheLimit bytes in all (besides the entries open at the time); a larger one is
// unpacked as it is read, from its start again when a read goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "archive/runs.h"
#include "mount/archive.h"

namespace mount {

inline constexpr std::uint64_t kWholeLimit = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kCacheLimit = std::uint64_t{64} << 20;

// A packed entry unpacked: its bytes, and how many of them are good (fewer than its size: damaged).
struct Unpacked {
    std::vector<std::uint8_t> bytes;
    std::uint64_t good = 0;
};

// One open file.
struct Handle {
    std::uint32_t entry = 0;
    std::shared_ptr<const Unpacked> whole; // a packed entry unpacked on open
    // A large packed entry: unpacked as read, under the lock (reads of one handle may come together).
    std::mutex lock;
    std::optional<extraction::RunUnpacker> stream;
};

class Reader {
public:
    explicit Reader(const Archive& a) : archive_(a) {}

    // Opens entry `entry` into `h`; 0 or an errno value. `exact` is set when its reads must reach the
    // reader as asked (not through the page cache), so that a failure falls where the bytes end.
    int open(std::uint32_t entry, Handle& h, bool& exact);
    // Reads up to n bytes at `at` into buf; the count (0 at the end) or -errno.
    ssize_t read(Handle& h, char* buf, std::size_t n, std::uint64_t at);
    // Opens a made file (a converted one) into `h`: its bytes, from the cache under `key` or by `make`.
    void open_made(std::uint64_t key, const std::function<void(std::vector<std::uint8_t>&)>& make, Handle& h);
    // The whole entry's bytes into `out`; false when they cannot all be read (a damaged entry).
    bool whole(std::uint32_t entry, std::vector<std::uint8_t>& out);
    // The same for a file opened without a handle (a plain archive's, stored whole).
    ssize_t read_plain(std::uint32_t entry, char* buf, std::size_t n, std::uint64_t at) const {
        return read_stored(archive_.plan().entries[entry], buf, n, at);
    }

private:
    // The bytes kept under `key` (an entry's number for its unpacked bytes), made by `make` when missing.
    std::shared_ptr<const Unpacked> cached(std::uint64_t key, const std::function<void(Unpacked&)>& make);
    ssize_t read_stored(const plan::Entry& e, char* buf, std::size_t n, std::uint64_t at) const;
    ssize_t read_stream(Handle& h, const plan::Entry& e, char* buf, std::size_t n, std::uint64_t at) const;

    const Archive& archive_;
    std::mutex cache_lock_;
    // Most recently opened first.
    std::list<std::pair<std::uint64_t, std::shared_ptr<const Unpacked>>> cache_;
    std::uint64_t cached_ = 0;
};

} // namespace mount
