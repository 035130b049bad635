// An entry's bytes into a descriptor: the same bytes whichever kind of file receives them, zeros past the
// source's end, WTN unscrambled, and the destination's own position and contents respected.
#include "output/entry_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/fixtures/files.h"
#include "tests/fixtures/process.h"

namespace {

using fixtures::Bytes;

// What the copy must give: the source's bytes from `offset`, zeros where it ends, XOR 0x88 for WTN.
Bytes expected(const Bytes& src, std::uint64_t offset, std::uint64_t size, bool wtn) {
    Bytes out(size, 0);
    for (std::uint64_t i = 0; i < size && offset + i < src.size(); ++i)
        out[i] = static_cast<std::uint8_t>(src[offset + i] ^ (wtn ? 0x88 : 0));
    return out;
}

// Everything that arrives at the reading end of a descriptor pair, read by a thread of its own so that
// the copy can fill a pipe or socket many times over.
class Drain {
public:
    explicit Drain(int fd) :
        thread_([this, fd] {
            char buf[65536];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got_.insert(got_.end(), buf, buf + n);
            ::close(fd);
        }) {}
    Bytes finish() {
        thread_.join();
        return got_;
    }

private:
    Bytes got_;
    std::thread thread_;
};

enum class Dest { Pipe, NonBlockingPipe, Socket, EmptyFile, File, AppendedFile };

TEST(EntryCopy, GivesTheSameBytesToEveryKindOfDestination) {
    fixtures::TempDir dir;
    const Bytes src = fixtures::filled(5'000'000, 0, 131, 9);
    const std::string src_path = dir.write("src.bin", src);
    const int in = ::open(src_path.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    struct Piece {
        const char* what;
        std::uint64_t offset, size;
        bool wtn;
    };
    const Piece pieces[] = {
        {"page-aligned, several buffers long", 4096, 3'000'000, false},
        {"unaligned", 12, 2'500'001, false},
        {"running past the end", 4'999'000, 70'000, false},
        {"starting past the end", 6'000'000, 1000, false},
        {"empty", 100, 0, false},
        {"WTN", 7, 1'300'000, true},
        {"WTN past the end", 4'999'990, 30, true},
    };
    for (Dest dest :
         {Dest::Pipe, Dest::NonBlockingPipe, Dest::Socket, Dest::EmptyFile, Dest::File, Dest::AppendedFile}) {
        for (const Piece& p : pieces) {
            SCOPED_TRACE(std::string(p.what) + ", destination " + std::to_string(static_cast<int>(dest)));
            const Bytes want = expected(src, p.offset, p.size, p.wtn);
            entry_copy::Outcome out;
            if (dest == Dest::EmptyFile) {
                // From a page-aligned place into the start of a file: the kernel's copy.
                const std::string path = dir / "empty.bin";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ASSERT_GE(fd, 0);
                out = entry_copy::copy(in, p.offset, p.size, fd, p.wtn ? 0x88 : 0);
                ::close(fd);
                EXPECT_EQ(fixtures::read_bytes(path), want);
            } else if (dest == Dest::File || dest == Dest::AppendedFile) {
                const std::string path = dir / "out.bin";
                ASSERT_TRUE(fixtures::write_file(path, fixtures::bytes_of("kept")));
                // A file given to the copy is written from its own position on, never truncated.
                const int fd = dest == Dest::File ? ::open(path.c_str(), O_WRONLY)
                                                  : ::open(path.c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                if (dest == Dest::File) {
                    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
                }
                out = entry_copy::copy(in, p.offset, p.size, fd, p.wtn ? 0x88 : 0);
                ::close(fd);
                // Written over "kept" from its third byte, or after it.
                Bytes whole = fixtures::bytes_of("kept");
                const std::size_t at = dest == Dest::File ? 2 : 4;
                if (whole.size() < at + want.size()) whole.resize(at + want.size());
                std::copy(want.begin(), want.end(), whole.begin() + static_cast<long>(at));
                EXPECT_EQ(fixtures::read_bytes(path), whole);
            } else {
                int fds[2];
                if (dest == Dest::Socket)
                    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
                else
                    ASSERT_EQ(::pipe(fds), 0);
                // A writing end left non-blocking by whoever shares it: the copy waits instead of failing.
                if (dest == Dest::NonBlockingPipe) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
                Drain drain(fds[0]);
                out = entry_copy::copy(in, p.offset, p.size, fds[1], p.wtn ? 0x88 : 0);
                ::close(fds[1]);
                EXPECT_EQ(drain.finish(), want);
            }
            EXPECT_TRUE(out.ok()) << static_cast<int>(out.status) << " " << out.error;
        }
    }
    ::close(in);
}

TEST(EntryCopy, TellsAWriteFailureFromAReadFailure) {
    fixtures::TempDir dir;
    const std::string src_path = dir.write("src.bin", fixtures::filled(100'000, 0, 131, 9));
    const int in = ::open(src_path.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    const int full = ::open("/dev/full", O_WRONLY);
    if (full >= 0) {
        const entry_copy::Outcome out = entry_copy::copy(in, 0, 50'000, full, 0);
        EXPECT_EQ(out.status, entry_copy::Status::WriteError);
        EXPECT_EQ(out.error, ENOSPC);
        ::close(full);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    const entry_copy::Outcome closed = entry_copy::copy(in, 0, 50'000, fds[1], 0);
    EXPECT_EQ(closed.status, entry_copy::Status::WriteError);
    EXPECT_EQ(closed.error, EPIPE);
    ::close(fds[1]);
    // A source that cannot be read at an offset at all: a directory.
    const int not_a_file = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(not_a_file, 0);
    const std::string out_path = dir / "out.bin";
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT, 0644);
    const entry_copy::Outcome unread = entry_copy::copy(not_a_file, 0, 10, out_fd, 0);
    EXPECT_EQ(unread.status, entry_copy::Status::ReadError);
    EXPECT_EQ(unread.error, EISDIR);
    ::close(out_fd);
    ::close(not_a_file);
    ::close(in);
}

} // namespace
