// The byte sink behind every renderer, and the glyph table that turns a cell into the bytes that show it.
#include "console/render.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/plain.h"

namespace con {

// ---- Sink ----

void Sink::attach_fd(int fd) {
    fd_ = fd;
    str_ = nullptr;
    dead_ = false;
    len_ = 0;
}

void Sink::attach_string(std::string* s) {
    fd_ = -1;
    str_ = s;
    dead_ = false;
    len_ = 0;
}

void Sink::detach() {
    fd_ = -1;
    str_ = nullptr;
    len_ = 0;
}

void Sink::flush() {
    if (len_ == 0) return;
    const std::size_t n = len_;
    len_ = 0;
    write_out(buf_.data(), n);
}

void Sink::write_out(const char* p, std::size_t n) {
    if (dead_ || fd_ < 0) return;
    // The reader has gone (EPIPE), the descriptor is closed (EBADF), the disk is full: stop writing.
    if (write_fully(fd_, p, n) != 0) dead_ = true;
}

// ---- Glyphs ----

void Glyphs::set(Encoding e) {
    encoding_ = e;
    for (int b = 0; b < 256; ++b) {
        Glyph& en = table_[static_cast<std::size_t>(b)];
        const auto byte = static_cast<std::uint8_t>(b);
        if (e == Encoding::Utf8) {
            const std::string_view u = cp437_utf8(byte);
            std::copy(u.begin(), u.end(), en.bytes.begin());
            en.len = static_cast<std::uint8_t>(u.size());
            continue;
        }
        // A CP437 terminal still obeys C0 controls and DEL, so those glyphs cannot be sent as bytes.
        if (byte == 0)
            en.bytes[0] = ' ';
        else if (is_terminal_control(byte))
            en.bytes[0] = '?';
        else
            en.bytes[0] = static_cast<char>(byte);
        en.len = 1;
    }
}

Glyph Glyphs::typed(char32_t cp) const {
    Glyph g;
    if (encoding_ == Encoding::Utf8) {
        g.len = static_cast<std::uint8_t>(utf8_encode(cp, g.bytes.data()));
        return g;
    }
    // Sent as the code page's byte, by the same rule as every other cell of that byte.
    const int b = cp437_from_codepoint(cp);
    if (b > 0) return table_[static_cast<std::size_t>(b)];
    g.bytes[0] = '?';
    g.len = 1;
    return g;
}

} // namespace con
