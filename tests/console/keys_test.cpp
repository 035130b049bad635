#include "console/keys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "console/input.h"

namespace {

// The keys that getch() returns for the bytes; the end of input reads as Esc from then on, so the Esc
// keys at the very end are left out.
std::vector<int> keys_of(const std::string& bytes) {
    con::reset();
    con::feed_keys(bytes);
    std::vector<int> got;
    for (int k = 0; k < 16; ++k) {
        EXPECT_TRUE(con::kbhit());
        got.push_back(con::getch());
    }
    EXPECT_EQ(got.back(), 27);
    while (!got.empty() && got.back() == 27) got.pop_back();
    return got;
}

TEST(Keys, DecodeIntoTheDosForm) {
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a", {'a'}},
        {"Q", {'Q'}},
        {"\r", {13}},
        {"\n", {13}},
        {"\r\n", {13, 13}},
        {"\x1b[A", {0, 'H'}}, {"\x1bOA", {0, 'H'}},
        {"\x1b[B", {0, 'P'}}, {"\x1bOB", {0, 'P'}},
        {"\x1b[D", {0, 'K'}}, {"\x1bOD", {0, 'K'}},
        {"\x1b[C", {0, 'M'}}, {"\x1bOC", {0, 'M'}},
        {"\x1b[5~", {0, 'I'}}, {"\x1b[6~", {0, 'Q'}},
        {"\x1b[H", {0, 'G'}}, {"\x1bOH", {0, 'G'}}, {"\x1b[1~", {0, 'G'}}, {"\x1b[7~", {0, 'G'}},
        {"\x1b[F", {0, 'O'}}, {"\x1bOF", {0, 'O'}}, {"\x1b[4~", {0, 'O'}}, {"\x1b[8~", {0, 'O'}},
        {"\x1b[B\x1b[B\r", {0, 'P', 0, 'P', 13}},
        // Other sequences are swallowed whole, and what follows them is read as usual.
        {"\x1b[1;5Ax", {'x'}},     // Ctrl-Up
        {"\x1b[15~x", {'x'}},      // F5
        {"\x1bOPx", {'x'}},        // F1
        {"\x1b[[Ax", {'x'}},       // F1 of the Linux console
        {"\x1b[200~x", {'x'}},     // bracketed paste start
        // A lone Esc, and Esc before anything but '[' or 'O'.
        {"\x1bx", {27, 'x'}},
        {"\x1b\x1b[B", {27, 0, 'P'}},
        {"\x1b\r", {27, 13}},
        // A sequence broken off by a control byte: the byte is read on its own.
        {"\x1b[1\r", {13}},
        // Ctrl-@ as on DOS, so 0 always announces a scan code.
        {std::string("\0", 1), {0, 3}},
        {"\xe9", {0xe9}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(keys_of(c.bytes), c.keys);
    }
}

TEST(Keys, EndOfInputInsideASequenceSwallowsIt) {
    EXPECT_EQ(keys_of("\x1b["), std::vector<int>{});
    EXPECT_EQ(keys_of("\x1b[5"), std::vector<int>{});
}

TEST(Keys, APrefixOfASequenceNeedsMore) {
    const auto need = [](const std::string& s) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        return con::decode_key({p, s.size()}, true).status == con::KeyDecode::NeedMore;
    };
    EXPECT_TRUE(need("\x1b"));
    EXPECT_TRUE(need("\x1b["));
    EXPECT_TRUE(need("\x1bO"));
    EXPECT_TRUE(need("\x1b[5"));
    EXPECT_TRUE(need("\x1b[["));
    EXPECT_FALSE(need("\x1bx"));
    EXPECT_FALSE(need("\x1b[5~"));
}

TEST(Keys, JunkWithoutAFinalByteIsBoundedAndSwallowed) {
    const std::string junk = "\x1b[" + std::string(100, '1');
    const auto* p = reinterpret_cast<const std::uint8_t*>(junk.data());
    const con::KeyDecode d = con::decode_key({p, junk.size()}, true);
    EXPECT_EQ(d.status, con::KeyDecode::Swallowed);
    EXPECT_LE(d.used, 32U);
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        EXPECT_EQ(::pipe(fd), 0);
        ::fcntl(fd[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        ::close(fd[0]);
        if (fd[1] >= 0) ::close(fd[1]);
    }
    void put(const std::string& s) {
        EXPECT_EQ(::write(fd[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};

TEST(Keys, ASequenceSplitAcrossReadsIsJoined) {
    Pipe p;
    con::KeyInput in;
    in.use_fd(p.fd[0], false);
    p.put("\x1b");
    EXPECT_FALSE(in.ready(0));
    p.put("[");
    EXPECT_FALSE(in.ready(0));
    p.put("6~");
    ASSERT_TRUE(in.ready(0));
    EXPECT_EQ(in.get(), 0);
    EXPECT_EQ(in.get(), 'Q');
    ::close(p.fd[1]);
    p.fd[1] = -1;
    EXPECT_TRUE(in.ready(0)); // the end of input is a waiting Esc
    EXPECT_EQ(in.get(), 27);
}

TEST(Keys, ALoneEscOnATerminalArrivesAfterThePause) {
    Pipe p;
    con::KeyInput in;
    in.use_fd(p.fd[0], true);
    p.put("\x1b");
    EXPECT_EQ(in.get(), 27); // nothing follows, so after the pause it is Esc, though input goes on
    p.put("\x1bOH");
    EXPECT_EQ(in.get(), 0);
    EXPECT_EQ(in.get(), 'G');
}

} // namespace
