// Reading a mounted entry's bytes: stored ones by pread, packed ones unpacked (whole and cached, or as read).
#include "mount/reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mount {

namespace {

using Status = extraction::RunUnpacker::Status;

// Unpacks until n bytes are made or the data fail; gives how many were made.
std::size_t unpack_into(extraction::RunUnpacker& r, std::uint8_t* out, std::size_t n) {
    // Bytes that come with a failing status still count. A read that makes nothing ends the loop,
    // which would otherwise never finish.
    std::size_t made = 0;
    while (made < n) {
        std::size_t got = 0;
        const Status s = r.read(out + made, n - made, got);
        made += got;
        if (s != Status::Ok || got == 0) break;
    }
    return made;
}

} // namespace

// A stored entry needs nothing in the handle, a large packed one gets its own stream, and a
// smaller one shares unpacked bytes from the cache. `exact` makes op_open use direct I/O, so a
// read that comes up short reaches the program as it is.
int Reader::open(std::uint32_t entry, Handle& h, bool& exact) {
    const plan::Entry& e = archive_.plan().entries[entry];
    h.entry = entry;
    exact = e.cut;
    if (e.packing == 0) return 0;
    if (e.size > kWholeLimit) {
        h.stream.emplace(archive_.data_fd(), e.offset, e.packed_bytes, static_cast<std::uint32_t>(e.size));
        exact = true; // where the data fail is known only as they are read
        return 0;
    }
    h.whole = cached(entry, [&](Unpacked& u) {
        // Sized in full even if unpacking fails part way: read() needs the full size to tell the
        // file's end from the damaged part, which begins at `good`.
        u.bytes.resize(e.size);
        extraction::RunUnpacker r(archive_.data_fd(), e.offset, e.packed_bytes,
                                  static_cast<std::uint32_t>(e.size));
        u.good = unpack_into(r, u.bytes.data(), u.bytes.size());
    });
    exact = h.whole->good < e.size;
    return 0;
}

// The list runs from the latest used to the longest unused.
std::shared_ptr<const Unpacked> Reader::cached(std::uint64_t key,
                                               const std::function<void(Unpacked&)>& make) {
    {
        const std::lock_guard<std::mutex> hold(cache_lock_);
        const auto it =
            std::find_if(cache_.begin(), cache_.end(), [&](const auto& c) { return c.first == key; });
        if (it != cache_.end()) {
            // Moving the node to the front leaves `it` valid.
            cache_.splice(cache_.begin(), cache_, it);
            return it->second;
        }
    }
    auto u = std::make_shared<Unpacked>();
    // Made without the lock: making a converted file reads its entry through whole(), which comes
    // back here and would wait on itself.
    make(*u);
    const std::lock_guard<std::mutex> hold(cache_lock_);
    cache_.emplace_front(key, u);
    cached_ += u->bytes.size();
    // The newest stays even when it alone is over the limit. Handles that share a dropped item
    // keep its bytes alive.
    while (cached_ > kCacheLimit && cache_.size() > 1) {
        cached_ -= cache_.back().second->bytes.size();
        cache_.pop_back();
    }
    return u;
}

// Whatever `make` leaves is the entire file, so all of it is good; with nothing made, reads give
// the end of file at once.
void Reader::open_made(std::uint64_t key, const std::function<void(std::vector<std::uint8_t>&)>& make,
                       Handle& h) {
    h.whole = cached(key, [&](Unpacked& u) {
        make(u.bytes);
        u.good = u.bytes.size();
    });
}

// Gives true only with every byte present. A damaged entry ends in an error or an early end, and
// `out` is then not to be used.
bool Reader::whole(std::uint32_t entry, std::vector<std::uint8_t>& out) {
    const plan::Entry& e = archive_.plan().entries[entry];
    if (e.size > kWholeLimit) return false;
    Handle h;
    bool exact = false;
    if (open(entry, h, exact) != 0) return false;
    out.resize(e.size);
    std::uint64_t at = 0;
    while (at < e.size) {
        const ssize_t got = read(h, reinterpret_cast<char*>(out.data() + at), e.size - at, at);
        if (got <= 0) return false;
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

ssize_t Reader::read(Handle& h, char* buf, std::size_t n, std::uint64_t at) {
    if (h.whole) { // unpacked or made: its size is that of its bytes
        const Unpacked& u = *h.whole;
        // The end is tested before the damage. With 100 bytes of which 60 are good, 20 asked at 50
        // give 10, a read at 60 gives EIO and one at 100 gives 0.
        if (at >= u.bytes.size()) return 0;
        if (at >= u.good) return -EIO;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, u.good - at));
        std::memcpy(buf, u.bytes.data() + at, n);
        return static_cast<ssize_t>(n);
    }
    const plan::Entry& e = archive_.plan().entries[h.entry];
    if (at >= e.size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, e.size - at));
    if (h.stream) return read_stream(h, e, buf, n, at);
    return read_stored(e, buf, n, at);
}

ssize_t Reader::read_stored(const plan::Entry& e, char* buf, std::size_t n, std::uint64_t at) const {
    // Past what the archive held when it was read the entry is damaged: no bytes stand for the rest.
    if (at >= e.held) return -EIO;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, e.held - at));
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the descriptor's position alone, so reads of several files can share it.
        const ssize_t r =
            ::pread(archive_.data_fd(), buf + done, n - done, static_cast<off_t>(e.offset + at + done));
        if (r < 0 && errno == EINTR) continue;
        // Bytes already read are given first; an error that lasts shows at the next read.
        if (r < 0) return done != 0 ? static_cast<ssize_t>(done) : -errno;
        if (r == 0) break; // the archive was cut since it was read
        done += static_cast<std::size_t>(r);
    }
    if (done == 0) return -EIO;
    // Each byte is unmasked by itself, so a read may begin anywhere in the entry.
    if (const std::uint8_t mask = archive_.mask(); mask != 0)
        for (std::size_t i = 0; i < done; ++i) buf[i] = static_cast<char>(buf[i] ^ mask);
    return static_cast<ssize_t>(done);
}

ssize_t Reader::read_stream(Handle& h, const plan::Entry& e, char* buf, std::size_t n,
                            std::uint64_t at) const {
    // The stream has a single position, so reads through one handle take turns.
    const std::lock_guard<std::mutex> hold(h.lock);
    // The stream only runs forward. With 50000 bytes made, a read at 20000 starts it anew and
    // skips 16384 and then 3616 bytes; a read at 50000 simply goes on.
    if (at < h.stream->made())
        h.stream.emplace(archive_.data_fd(), e.offset, e.packed_bytes, static_cast<std::uint32_t>(e.size));
    std::array<std::uint8_t, 16384> skipped{};
    while (h.stream->made() < at) {
        const auto ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(skipped.size(), at - h.stream->made()));
        if (unpack_into(*h.stream, skipped.data(), ask) != ask) return -EIO;
    }
    const std::size_t made = unpack_into(*h.stream, reinterpret_cast<std::uint8_t*>(buf), n);
    return made != 0 ? static_cast<ssize_t>(made) : -EIO;
}

} // namespace mount
