// The pool that makes small files ahead: what it hands over is the bytes asked for, in a nameless file of
// the directory it holds; anything that does not match, or fails, is dropped with everything made ahead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "output/ahead.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using extraction::Ahead;
using fixtures::Bytes;

// The bytes of an open file, from its start.
Bytes bytes_of_fd(int fd) {
    Bytes out;
    unsigned char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
        at += n;
    }
    return out;
}

class AheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        source_ = fixtures::filled(100000, 5, 7, 8);
        const std::string path = dir_.write("source", source_);
        src_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(src_, 0);
        out_ = ::open(dir_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(out_, 0);
        probe_ = ::openat(out_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (probe_ < 0) GTEST_SKIP() << "no nameless files here: " << std::strerror(errno);
        ::close(probe_);
    }
    void TearDown() override {
        if (src_ >= 0) ::close(src_);
        if (out_ >= 0) ::close(out_);
    }
    Bytes slice(std::size_t at, std::size_t n) const {
        return Bytes(source_.begin() + static_cast<std::ptrdiff_t>(at),
                     source_.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    fixtures::TempDir dir_;
    Bytes source_;
    int src_ = -1, out_ = -1, probe_ = -1;
};

TEST_F(AheadTest, HandsOverEachEntrysBytesInOrderAndDropsWhatIsPassedOver) {
    Ahead pool(2);
    ASSERT_TRUE(pool.into(out_));
    EXPECT_TRUE(pool.holds(out_));
    EXPECT_FALSE(pool.holds(src_)); // not a directory the pool holds
    // Sizes from empty to several reads, at odd offsets; keys with gaps, as a walk that skips entries.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> jobs = {
        {0, 0}, {1, 1}, {4095, 20000}, {12, 9999}, {77777, 22223}, {3, 4096}};
    for (std::size_t k = 0; k < jobs.size(); ++k) pool.put(10 * k, src_, jobs[k].first, jobs[k].second);
    pool.go();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        if (k == 3) continue; // never taken: dropped when a later one is
        const int fd = pool.take(10 * k, jobs[k].first, jobs[k].second);
        ASSERT_GE(fd, 0) << k;
        EXPECT_EQ(bytes_of_fd(fd), slice(jobs[k].first, jobs[k].second)) << k;
        ::close(fd);
    }
    EXPECT_EQ(pool.take(10 * jobs.size(), 0, 1), -1); // nothing was put for it
    EXPECT_TRUE(pool.on());
    // Nothing was ever given a name.
    EXPECT_EQ(fixtures::tree(dir_.path()), (std::set<std::string>{"source"}));
}

TEST_F(AheadTest, WhatWasPutIsMadeEvenWhenTakenOrDroppedBeforeTheThreadsWereWoken) {
    Ahead pool(2);
    ASSERT_TRUE(pool.into(out_));
    pool.put(1, src_, 0, 10);
    pool.put(2, src_, 10, 10);
    const int fd = pool.take(1, 0, 10); // no go(): must neither wait for ever nor miss the file
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bytes_of_fd(fd), slice(0, 10));
    ::close(fd);
    // Filling the ring past its end, then dropping it unstarted, leaves it ready for more.
    for (std::uint64_t k = 3; pool.room(); ++k) pool.put(k, src_, 0, 1);
    pool.drop_until(Ahead::kDepth + 10);
    pool.put(Ahead::kDepth + 20, src_, 5, 3);
    pool.go();
    const int again = pool.take(Ahead::kDepth + 20, 5, 3);
    ASSERT_GE(again, 0);
    EXPECT_EQ(bytes_of_fd(again), slice(5, 3));
    ::close(again);
    EXPECT_EQ(fixtures::tree(dir_.path()), (std::set<std::string>{"source"}));
}

TEST_F(AheadTest, AnythingThatFailsOrDiffersStopsThePoolAndLeavesTheEntryToTheCaller) {
    struct Case {
        const char* label;
        std::uint64_t offset;
        std::uint32_t size;  // what is put
        std::uint32_t asked; // what the caller has for the entry when it takes it
    } cases[] = {
        {"bytes past the source's end", 99990, 20, 20},
        {"another size than the caller's", 0, 100, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Ahead pool(2);
        ASSERT_TRUE(pool.into(out_));
        pool.put(1, src_, 0, 10);
        pool.put(2, src_, c.offset, c.size);
        pool.put(3, src_, 0, 10);
        pool.go();
        const int first = pool.take(1, 0, 10);
        EXPECT_GE(first, 0);
        ::close(first);
        EXPECT_EQ(pool.take(2, c.offset, c.asked), -1);
        EXPECT_FALSE(pool.on());
        EXPECT_EQ(pool.take(3, 0, 10), -1); // dropped with the failure
    }
    // No threads at all: nothing is taken, and the caller works alone.
    Ahead none(0);
    EXPECT_FALSE(none.on());
    EXPECT_FALSE(none.into(out_));
    none.put(1, src_, 0, 10);
    EXPECT_EQ(none.take(1, 0, 10), -1);
}

} // namespace
