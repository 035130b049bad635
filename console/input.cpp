// Keyboard input.
#include "console/input.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <span>
#include <unistd.h>

#include "console/keys.h"
#include "console/terminal.h"

namespace con {
namespace {

// A lone Esc: no further byte within this time. Terminals send a whole sequence at once.
constexpr long long kEscTimeoutMs = 50;

long long now_ms() {
    timespec ts{};
    // The monotonic clock keeps the Esc pause right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// Bytes, keys and a scan code still waiting from the earlier source are dropped. eof_ must be
// cleared, as a fresh KeyInput stands at the end of its input.
void KeyInput::use_fd(int fd, bool timed) {
    *this = KeyInput{};
    fd_ = fd;
    timed_ = timed;
    eof_ = false;
}

void KeyInput::use_bytes(std::string_view bytes) {
    auto wake = on_wake_;
    *this = KeyInput{};
    on_wake_ = wake;
    // fd_ stays -1 here, which is how fill() knows to take its input from bytes_.
    bytes_.assign(bytes);
    eof_ = false;
}

// Read at 1000 and asked at 1030, this gives 20; from 1050 on it gives 0, never a negative number,
// which poll() would take as a wait without end.
int KeyInput::esc_timeout_left() const {
    const long long left = kEscTimeoutMs - (now_ms() - last_read_ms_);
    return left > 0 ? static_cast<int>(left) : 0;
}

void KeyInput::fill(int timeout_ms) {
    if (eof_) return;
    const std::size_t space = buf_.size() - len_;
    if (space == 0) return;
    if (fd_ < 0) {
        const std::size_t n = std::min(space, bytes_.size() - bytes_at_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(bytes_at_), n,
                    buf_.begin() + static_cast<std::ptrdiff_t>(len_));
        bytes_at_ += n;
        len_ += n;
        if (bytes_at_ == bytes_.size()) eof_ = true;
        return;
    }
    // Bytes left over may be a lone Esc, so even an endless wait stops when its pause runs out and
    // decode() can settle it.
    if (timed_ && len_ > 0)
        timeout_ms = timeout_ms < 0 ? esc_timeout_left() : std::min(timeout_ms, esc_timeout_left());
    pollfd p[2] = {{fd_, POLLIN, 0}, {term::wake_fd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    if (::poll(p, n, timeout_ms) <= 0) return;
    if (n == 2 && (p[1].revents & POLLIN) != 0) {
        term::drain_wake();
        if (on_wake_ != nullptr) on_wake_();
    }
    // A hang-up or an error goes on to read() too, which tells whether the input has ended.
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    const ssize_t r = ::read(fd_, buf_.data() + len_, space);
    if (r > 0) {
        len_ += static_cast<std::size_t>(r);
        last_read_ms_ = now_ms();
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        eof_ = true; // the end of input, or input that cannot be read: counts as Esc from now on
    }
}

void KeyInput::decode() {
    while (len_ > 0 && count_ < keys_.size()) {
        const bool more = !eof_ && (!timed_ || esc_timeout_left() > 0);
        const KeyDecode d = decode_key(std::span<const std::uint8_t>(buf_.data(), len_), more);
        if (d.status == KeyDecode::NeedMore) return;
        if (d.status == KeyDecode::Key) {
            // The keys form a ring: with head_ 30 and count_ 3 the next one goes to slot 1.
            keys_[(head_ + count_) % keys_.size()] = d.key;
            ++count_;
        }
        std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(d.used),
                  buf_.begin() + static_cast<std::ptrdiff_t>(len_), buf_.begin());
        len_ -= d.used;
    }
}

bool KeyInput::ready(int wait_ms) {
    if (available()) return true;
    // Takes what has already arrived without waiting; only if that gives no key is there one real
    // wait, which a wake-up can end early.
    fill(0);
    decode();
    if (available() || wait_ms <= 0) return available();
    fill(wait_ms);
    decode();
    return available();
}

int KeyInput::get() {
    for (;;) {
        if (scan_ >= 0) {
            const int s = scan_;
            scan_ = -1;
            return s;
        }
        decode();
        if (count_ > 0) {
            const int k = keys_[head_];
            head_ = (head_ + 1) % keys_.size();
            --count_;
            // Up is 0x148: this call returns 0 and the next one 0x48, from scan_.
            if (k < kExtended) return k;
            scan_ = k - kExtended;
            return 0;
        }
        if (eof_ && len_ == 0) return kEsc;
        fill(-1);
    }
}

} // namespace con
