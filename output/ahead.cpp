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
    // Two threads made small files 1.8 times as fast as one on ext4 and on tmpfs; more gained nothing
    // (bench/extract_bench.sh). A file system over the network is left to the caller alone.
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
    std::unique_lock<std::mutex> lock(mutex_);
    drop_all(lock);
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
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Job& job = jobs_[(first_ + count_) % kDepth];
        job = Job{State::Queued, key, src, offset, size, -1};
        ++count_;
    }
}

int Ahead::take(std::uint64_t key, std::uint64_t offset, std::uint32_t size) {
    if (count_ == 0) return -1;
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ > 0 && jobs_[first_].key <= key) {
        const Job got = pop(lock);
        if (got.key < key) {
            if (got.fd >= 0) ::close(got.fd);
            continue;
        }
        if (got.fd >= 0 && got.offset == offset && got.size == size) return got.fd;
        // Failed ahead (or not the bytes the caller has now): the caller makes it, with nothing made ahead
        // holding room on the disk meanwhile.
        if (got.fd >= 0) ::close(got.fd);
        drop_all(lock);
        off_ = true;
        return -1;
    }
    return -1;
}

void Ahead::drop_until(std::uint64_t key) {
    if (count_ == 0 || jobs_[first_].key > key) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ > 0 && jobs_[first_].key <= key) {
        const Job got = pop(lock);
        if (got.fd >= 0) ::close(got.fd);
    }
}

void Ahead::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    drop_all(lock);
    off_ = true;
}

Ahead::Job Ahead::pop(std::unique_lock<std::mutex>& lock) {
    Job& job = jobs_[first_];
    done_.wait(lock, [&] { return job.state == State::Done; });
    const Job got = job;
    job = Job{};
    first_ = (first_ + 1) % kDepth;
    --count_;
    return got;
}

void Ahead::drop_all(std::unique_lock<std::mutex>& lock) {
    // What no thread has started is never made.
    for (Job& job : jobs_)
        if (job.state == State::Queued) job.state = State::Done;
    while (count_ > 0) {
        const Job got = pop(lock);
        if (got.fd >= 0) ::close(got.fd);
    }
    first_ = next_ = 0;
}

void Ahead::work() {
    const std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kMost]);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return quit_ || jobs_[next_].state == State::Queued; });
        if (quit_) return;
        Job& job = jobs_[next_];
        next_ = (next_ + 1) % kDepth;
        job.state = State::Running;
        const Job copy = job;
        const int dirfd = dirfd_;
        lock.unlock();
        const int fd = buf != nullptr ? make(dirfd, copy, buf.get()) : -1;
        lock.lock();
        job.fd = fd;
        job.state = State::Done;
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
