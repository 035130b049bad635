// Keyboard input: bytes from standard input (or a test buffer), decoded into DOS keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace con {

class KeyInput {
public:
    // Keys from a descriptor; on a terminal (`timed`) a lone Esc is told from a sequence by a pause.
    void use_fd(int fd, bool timed);
    // Keys from these bytes, then the end of input.
    void use_bytes(std::string_view bytes);
    // Called when the signal pipe wakes a wait (a resize, a resume): the console redraws.
    void set_wake_handler(void (*fn)()) { on_wake_ = fn; }

    // A key is waiting (the end of input counts as a waiting Esc). Waits up to wait_ms for one.
    bool ready(int wait_ms);
    // The next key in the DOS form; waits for it. An extended key returns 0, then its scan code.
    int get();

private:
    void fill(int timeout_ms);
    void decode();
    bool available() const { return scan_ >= 0 || count_ > 0 || (eof_ && len_ == 0); }
    int esc_timeout_left() const;

    int fd_ = -1;
    bool timed_ = false;
    bool eof_ = true;
    std::string bytes_;
    std::size_t bytes_at_ = 0;
    std::array<std::uint8_t, 64> buf_{};
    std::size_t len_ = 0;
    long long last_read_ms_ = 0;
    std::array<int, 32> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    int scan_ = -1; // the scan code that the next get() returns
    void (*on_wake_)() = nullptr;
};

} // namespace con
