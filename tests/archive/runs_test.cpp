// Unpacking packed entries: every code, any split of the output, and damaged data ending soundly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/runs.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using extraction::RunUnpacker;
using fixtures::Bytes;

// A file opened for reading, closed with the object.
struct Fd {
    explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }
    int fd;
};

struct Outcome {
    RunUnpacker::Status status;
    Bytes out;
};

// Unpacks `packed` (written to a file at offset `at`) into `size` bytes, asking for `step` at a time.
Outcome unpack(const Bytes& packed, std::uint32_t size, std::size_t step = 4096, std::uint32_t at = 5) {
    fixtures::TempDir dir;
    Bytes file(at + packed.size(), 0xEE);
    std::copy(packed.begin(), packed.end(), file.begin() + at);
    const std::string path = dir.write("packed", file);
    const Fd fd(path);
    RunUnpacker u(fd.get(), at, static_cast<std::uint32_t>(packed.size()), size);
    Outcome o{RunUnpacker::Status::Ok, {}};
    std::vector<std::uint8_t> buf(step);
    for (;;) {
        std::size_t got = 0;
        o.status = u.read(buf.data(), buf.size(), got);
        o.out.insert(o.out.end(), buf.begin(), buf.begin() + static_cast<long>(got));
        if (o.status != RunUnpacker::Status::Ok || got == 0) break;
    }
    return o;
}

TEST(RunUnpacker, DecodesEveryKindOfCode) {
    // clang-format off
    const Bytes packed = {
        2, 'a', 'b', 'c',    // three bytes as they are
        64,                  // two zero bytes
        127,                 // sixty-five zero bytes
        128, 'x',            // 'x' twice
        254,                 // nothing
        192, 0,              // two bytes from two back: 'x', 'x'
        195, 3,              // five bytes from five back, overlapping what they make
        255};
    // clang-format on
    Bytes want = {'a', 'b', 'c'};
    want.insert(want.end(), 67, 0);
    want.insert(want.end(), {'x', 'x', 'x', 'x'});
    for (int k = 0; k < 5; ++k) want.push_back(want[want.size() - 5]);
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        SCOPED_TRACE(step);
        const Outcome o = unpack(packed, static_cast<std::uint32_t>(want.size()), step);
        EXPECT_EQ(o.status, RunUnpacker::Status::Ok);
        EXPECT_EQ(o.out, want);
    }
}

TEST(RunUnpacker, GivesBackWhatThePackerPacked) {
    Bytes data;
    for (int k = 0; k < 70000; ++k)
        data.push_back(static_cast<std::uint8_t>(k % 300 < 40 ? 0 : k % 7 * (k % 13)));
    const Bytes packed = fixtures::dk_pack(data);
    ASSERT_LT(packed.size(), data.size());
    const Outcome o = unpack(packed, static_cast<std::uint32_t>(data.size()), 1000);
    EXPECT_EQ(o.status, RunUnpacker::Status::Ok);
    EXPECT_EQ(o.out, data);
}

TEST(RunUnpacker, ReportsDamagedDataWithoutReadingPastThem) {
    struct Case {
        const char* what;
        Bytes packed;
        std::uint32_t size;
        RunUnpacker::Status status;
        std::size_t made; // bytes given before the failure
    } cases[] = {
        {"ends before the size", {1, 'a', 'b'}, 3, RunUnpacker::Status::Damaged, 2},
        {"end code before the size", {1, 'a', 'b', 255}, 3, RunUnpacker::Status::Damaged, 2},
        {"literal cut short", {3, 'a'}, 4, RunUnpacker::Status::Damaged, 1},
        {"repeat without its byte", {130}, 6, RunUnpacker::Status::Damaged, 0},
        {"copy without its distance", {0, 'a', 200}, 11, RunUnpacker::Status::Damaged, 1},
        {"copy from before the first byte", {0, 'a', 192, 0}, 3, RunUnpacker::Status::Damaged, 1},
        {"run past the size", {0, 'a', 127}, 10, RunUnpacker::Status::Damaged, 1},
        {"empty data for bytes", {}, 1, RunUnpacker::Status::Damaged, 0},
        {"only skip codes", Bytes(100, 254), 1, RunUnpacker::Status::Damaged, 0},
        // Whole at the size: what follows is not read, so a missing end code is no fault.
        {"whole without an end code", {1, 'a', 'b'}, 2, RunUnpacker::Status::Ok, 2},
        {"whole, then anything", {1, 'a', 'b', 7}, 2, RunUnpacker::Status::Ok, 2},
        {"empty entry", {}, 0, RunUnpacker::Status::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = unpack(c.packed, c.size, 2);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out.size(), c.made);
    }
}

TEST(RunUnpacker, StopsAtTheArchivesEnd) {
    // The packed data are said to be longer than the file holds: their end is where the file ends.
    fixtures::TempDir dir;
    const std::string path = dir.write("short", {0, 'a', 64});
    const Fd fd(path);
    RunUnpacker u(fd.get(), 0, 1000, 10);
    std::uint8_t buf[16];
    std::size_t got = 0;
    EXPECT_EQ(u.read(buf, sizeof buf, got), RunUnpacker::Status::Damaged);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(u.read(buf, sizeof buf, got), RunUnpacker::Status::Damaged);
    EXPECT_EQ(got, 0u);
}

} // namespace
