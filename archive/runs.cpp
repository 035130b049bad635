// Unpacking the run and back-reference codes of packed entries, a few bytes at a time.
#include "archive/runs.h"

#include <cerrno>
#include <unistd.h>

namespace extraction {

// Reads at its own offset with pread, so the descriptor's file position is neither used nor moved.
bool RunUnpacker::refill() {
    if (in_left_ == 0) return false;
    const std::size_t ask = in_left_ < in_.size() ? in_left_ : in_.size();
    for (;;) {
        const ssize_t r = ::pread(fd_, in_.data(), ask, static_cast<off_t>(in_off_));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            err_ = errno;
            status_ = Status::ReadError;
            return false;
        }
        if (r == 0) {
            in_left_ = 0; // the archive ends before the packed data do
            return false;
        }
        in_at_ = 0;
        in_len_ = static_cast<std::size_t>(r);
        in_off_ += in_len_;
        // Cannot wrap: the read asked for at most in_left_ bytes.
        in_left_ -= static_cast<std::uint32_t>(in_len_);
        return true;
    }
}

// A false with status_ still Ok means the data ended, which the callers turn into Damaged.
bool RunUnpacker::next_in(std::uint8_t& b) {
    if (in_at_ == in_len_ && !refill()) return false;
    b = in_[in_at_++];
    return true;
}

RunUnpacker::Status RunUnpacker::next_code() {
    std::uint8_t x = 0;
    std::uint8_t arg = 0;
    // The data ending, or ending with their end code, before the entry is whole: damaged.
    if (!next_in(x) || x == 255) return fail(status_ == Status::ReadError ? status_ : Status::Damaged);
    op_ = Op::None;
    // count_ is still 0 here, so read() comes straight back for another code.
    if (x == 254) return Status::Ok;
    if (x < 64) {
        op_ = Op::Literal;
        count_ = x + 1u;
    } else if (x < 128) {
        op_ = Op::Zeros;
        // 64 gives 2 zeros, 127 gives 65.
        count_ = x - 62u;
    } else {
        if (!next_in(arg)) return fail(status_ == Status::ReadError ? status_ : Status::Damaged);
        if (x < 192) {
            op_ = Op::Repeat;
            count_ = x - 126u;
            value_ = arg;
        } else {
            op_ = Op::Copy;
            count_ = x - 190u;
            back_ = arg + 2u;
            // With one byte made, even the nearest copy (arg 0, 2 back) is refused.
            if (back_ > made_) return fail(Status::Damaged); // before the first byte
        }
    }
    // made_ never passes size_, so the subtraction cannot wrap.
    if (count_ > size_ - made_) return fail(Status::Damaged); // past the entry's size
    return Status::Ok;
}

RunUnpacker::Status RunUnpacker::read(std::uint8_t* out, std::size_t n, std::size_t& got) {
    got = 0;
    if (status_ != Status::Ok) return status_;
    // A run may outlast `out`: op_ and count_ carry the rest into the next call. An entry of size
    // 0 is whole without reading a code.
    while (got < n && made_ < size_) {
        if (count_ == 0) {
            const Status s = next_code();
            // `got` still counts the bytes put into `out` before the failure.
            if (s != Status::Ok) return s;
            continue;
        }
        std::uint8_t b = 0;
        switch (op_) {
        case Op::Literal:
            if (!next_in(b)) return fail(status_ == Status::ReadError ? status_ : Status::Damaged);
            break;
        case Op::Zeros: break;
        case Op::Repeat: b = value_; break;
        // Going byte by byte lets a copy read what it has just made: after A B, 5 bytes from 2
        // back give A B A B A.
        case Op::Copy: b = history_[(made_ - back_) % kHistory]; break;
        case Op::None: break;
        }
        // Bytes of all operations are kept, since a later copy may reach them.
        history_[made_ % kHistory] = b;
        out[got++] = b;
        ++made_;
        --count_;
    }
    return Status::Ok;
}

} // namespace extraction
