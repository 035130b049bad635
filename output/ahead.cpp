// The pool that makes nameless files ahead of the caller, and its ring of jobs in entry order.
#include "output/ahead.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace extraction {

unsigned Ahead::threads_for(int dirfd) {
    // Two threads made small files faster than one on ext4 and on tmpfs (1.07 to 1.8 times, the less the
    // busier the machine); three or four gained nothing, since the caller's links in one directory are
    // made one at a time (bench/extract_bench.sh). A file system over the network is left to the caller.
    struct statfs fs {};
    const int probe = dirfd == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC) : dirfd;
    const bool known = probe >= 0 && ::fstatfs(probe, &fs) == 0;
    if (dirfd == AT_FDCWD && probe >= 0) ::close(probe);
    if (!known) return 0;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC: return 2;
    default: return 0;
    }
}

Ahead::Ahead(unsigned threads) {
    if (threads == 0) return;
    // The threads take no signal: the caller's handlers run where they always did.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { work(); });
    } catch (...) {
        off_ = true; // no thread could be started: the caller works alone
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Ahead::~Ahead() {
    stop();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
    if (dirfd_ >= 0) ::close(dirfd_);
}

bool Ahead::into(int dirfd) {
    if (!on()) return false;
    if (dirfd_ >= 0 && holds(dirfd)) return true;
    drop_all();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (dirfd_ >= 0) ::close(dirfd_);
    dirfd_ = dirfd == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                               : ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (dirfd_ >= 0 && ::fstat(dirfd_, &st) != 0) {
        ::close(dirfd_);
        dirfd_ = -1;
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    cwd_ = dirfd == AT_FDCWD; // the program never changes its directory
    return dirfd_ >= 0;
}

bool Ahead::holds(int dirfd) const {
    if (dirfd_ < 0 || dirfd == AT_FDCWD) return dirfd_ >= 0 && cwd_;
    struct stat st {};
    return ::fstat(dirfd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

void Ahead::put(std::uint64_t key, int src, std::uint64_t offset, std::uint32_t size) {
    if (!room() || dirfd_ < 0 || size > kMost) return;
    // A Free slot is the caller's alone: no thread looks at it until go() queues it.
    jobs_[(first_ + count_) % kDepth] = Job{key, src, offset, size, -1};
    ++count_;
}

void Ahead::go() {
    if (published_ == count_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        publish();
    }
    queued_.notify_all();
}

void Ahead::publish() {
    for (; published_ < count_; ++published_) states_[(first_ + published_) % kDepth] = State::Queued;
}

int Ahead::take(std::uint64_t key, std::uint64_t offset, std::uint32_t size) {
    while (count_ > 0 && jobs_[first_].key <= key) {
        const Job got = pop();
        if (got.key < key) {
            if (got.fd >= 0) ::close(got.fd);
            continue;
        }
        if (got.fd >= 0 && got.offset == offset && got.size == size) return got.fd;
        // Failed ahead (or not the bytes the caller has now): the caller makes it, with nothing made ahead
        // holding room on the disk meanwhile.
        if (got.fd >= 0) ::close(got.fd);
        stop();
        return -1;
    }
    return -1;
}

void Ahead::drop_until(std::uint64_t key) {
    while (count_ > 0 && jobs_[first_].key <= key) {
        const Job got = pop();
        if (got.fd >= 0) ::close(got.fd);
    }
}

void Ahead::stop() {
    drop_all();
    off_ = true;
}

Ahead::Job Ahead::pop() {
    std::atomic<State>& state = states_[first_];
    if (state != State::Done) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (published_ == 0) {
            publish(); // put and taken before go(): it still gets made
            queued_.notify_all();
        }
        done_.wait(lock, [&] { return state == State::Done; });
    }
    const Job got = jobs_[first_];
    state = State::Free;
    first_ = (first_ + 1) % kDepth;
    --count_;
    --published_;
    return got;
}

void Ahead::drop_all() {
    {
        // What no thread has started is never made.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::atomic<State>& state : states_)
            if (state == State::Queued) state = State::Done;
        for (; published_ < count_; ++published_) states_[(first_ + published_) % kDepth] = State::Done;
    }
    while (count_ > 0) {
        const Job got = pop();
        if (got.fd >= 0) ::close(got.fd);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    first_ = next_ = 0;
}

void Ahead::work() {
    const std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kMost]);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return quit_ || states_[next_] == State::Queued; });
        if (quit_) return;
        const std::size_t slot = next_;
        next_ = (next_ + 1) % kDepth;
        states_[slot] = State::Running;
        const Job copy = jobs_[slot];
        const int dirfd = dirfd_;
        lock.unlock();
        const int fd = buf != nullptr ? make(dirfd, copy, buf.get()) : -1;
        lock.lock();
        jobs_[slot].fd = fd;
        states_[slot] = State::Done; // the caller may take it from here on, without the lock
        done_.notify_all();
    }
}

// The nameless file of the job, its bytes written whole; -1 when anything fails.
int Ahead::make(int dirfd, const Job& job, unsigned char* buf) {
    int fd;
    do fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    std::size_t got = 0;
    while (got < job.size) {
        const ssize_t r = ::pread(job.src, buf + got, job.size - got, static_cast<off_t>(job.offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    for (std::size_t put = 0; got == job.size && put < got;) {
        const ssize_t w = ::write(fd, buf + put, got - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        put += static_cast<std::size_t>(w);
        if (put == got) return fd;
    }
    if (got == job.size && got == 0) return fd;
    ::close(fd);
    return -1;
}

} // namespace extraction
