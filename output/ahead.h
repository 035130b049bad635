// Small files written ahead: while the caller works through entries in order, a small fixed pool of
// threads makes the nameless files (O_TMPFILE) of the entries that come next and writes their bytes, so
// that the caller, reaching an entry, only gives its complete file the name. Making and writing a file is
// most of what a small file costs the file system, and it goes on beside the caller's work; the names are
// still given by the caller alone, in entry order, so a later entry of one name still replaces an earlier
// one, and everything shown stays in order. A nameless file leaves nothing behind when the run is killed.
//
// Whatever fails ahead (a full disk, a file system without nameless files) is dropped with every other
// file made ahead, and the pool stops: the caller then makes the entry itself, as without the pool, and
// meets the failure where and as it would have met it. For the same reason the caller queues entries only
// after the one it makes itself is done, and never past one it will make itself: no file made ahead holds
// room on the disk while the caller writes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace extraction {

class Ahead {
public:
    static constexpr std::uint32_t kMost = 256 * 1024; // the largest entry written ahead
    // Files made ahead at most at once: deep enough that threads held up on a busy machine stay ahead,
    // and that refilling (at half) wakes them seldom.
    static constexpr std::size_t kDepth = 128;

    // The pool's size for writing into the directory `dirfd`: the threads that measured faster there (0:
    // none, where nameless files are not offered).
    static unsigned threads_for(int dirfd);

    explicit Ahead(unsigned threads);
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead();

    // Taking jobs: the pool runs and has room for one more.
    bool on() const { return !threads_.empty() && !off_; }
    bool room() const { return on() && count_ < kDepth; }
    // Few enough jobs left that a batch of new ones is worth waking the threads for.
    bool low() const { return on() && count_ <= kDepth / 2; }
    // The directory of the jobs put from now on (the pool keeps a descriptor of its own); the files made
    // ahead for another one are dropped first. False when it cannot be held: no jobs then.
    bool into(int dirfd);
    // Whether `dirfd` is the directory the jobs are made in.
    bool holds(int dirfd) const;
    // Queues entry `key` (increasing from put to put): `size` bytes of `src` from `offset` on. The threads
    // start on what was put at go().
    void put(std::uint64_t key, int src, std::uint64_t offset, std::uint32_t size);
    void go();
    // The complete nameless file of entry `key`, the caller's to name and close, when it was put with these
    // bytes and made whole; -1 otherwise. Files of earlier entries, never taken, are dropped.
    int take(std::uint64_t key, std::uint64_t offset, std::uint32_t size);
    // Drops the files made ahead for entries up to `key`, never taken (their entries failed before).
    void drop_until(std::uint64_t key);
    // Drops every file made ahead and stops the pool.
    void stop();

private:
    enum class State : std::uint8_t { Free, Queued, Running, Done };
    struct Job {
        std::uint64_t key = 0;
        int src = -1;
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        int fd = -1;
    };

    void work();
    static int make(int dirfd, const Job& job, unsigned char* buf);
    // The oldest job, once done, out of the ring; the lock is taken only to wait for it.
    Job pop();
    void publish(); // under the lock: what was put since the last go() is the threads' to start
    void drop_all();

    // A job's fields are the caller's while its state is Free, and the thread's that runs it between
    // Queued and Done; the state itself is read without the lock, so that the caller takes a job that is
    // done without waking anyone.
    std::array<Job, kDepth> jobs_{};
    std::array<std::atomic<State>, kDepth> states_{};
    std::size_t first_ = 0;     // the oldest job's slot
    std::size_t count_ = 0;     // jobs from first_ on
    std::size_t published_ = 0; // of them, those the threads may start
    std::size_t next_ = 0;      // the next slot a thread starts (queued jobs run in order)
    bool off_ = false;
    bool quit_ = false;
    int dirfd_ = -1;
    bool cwd_ = false; // dirfd_ is the current directory's
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

} // namespace extraction
