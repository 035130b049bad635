#include "writer/pack_convert.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "console/plain.h"
#include "content/convert.h"
#include "content/palette.h"
#include "output/open_below.h"
#include "writer/conversion.h"
#include "writer/encode_report.h"

namespace pack {
namespace {

constexpr std::uint64_t kMostFile = 64u << 20; // a converted file B reads whole

bool read_whole(int fd, std::vector<std::uint8_t>& out) {
    const std::uint64_t size = confined::size_of(fd);
    if (size > kMostFile) return errno = EFBIG, false;
    out.resize(size);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno = n == 0 ? EIO : errno, false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The file at `path` below the directory, read whole; false with `why`.
bool read_below(int base, std::string_view path, std::vector<std::uint8_t>& out, std::string& why) {
    const char* reason = nullptr;
    const confined::Fd fd(confined::open_below(base, path, reason));
    if (fd.fd < 0) return why = std::string(path) + ": " + reason, false;
    if (!read_whole(fd.fd, out)) return why = std::string(path) + ": " + std::strerror(errno), false;
    return true;
}

std::uint32_t sum_of(const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(::crc32_z(0, b.data(), b.size()));
}

// The archive's palette, as the entries give it: its kept bytes, its file where it is not converted, or
// its swatch sheet.
content::Palette palette_of(const plan::Plan& p, int base) {
    content::Palette palette = content::builtin_palette();
    std::vector<std::uint8_t> file, bytes;
    std::string why;
    content::Converter converter;
    content::Encoded report;
    for (const plan::Entry& e : p.entries) {
        if (!content::is_palette_name(e.name)) continue;
        const plan::Conversion* c = e.conversion == 0 ? nullptr : &p.conversions[e.conversion - 1];
        const bool sheet = c != nullptr && c->kept.empty();
        const std::string_view path = c != nullptr && !c->kept.empty() ? c->kept : e.path;
        if (path.empty() || !read_below(base, path, file, why)) continue;
        if (sheet && !converter.encode(content::Kind::Palettes, file, palette, bytes, report, why)) continue;
        if (content::read_palette(sheet ? bytes : file, content::PaletteFrom::Archive, palette))
            return palette;
    }
    const auto* rgb = reinterpret_cast<const std::uint8_t*>(p.palette.data());
    content::read_palette({rgb, p.palette.size()}, content::PaletteFrom::User, palette);
    return palette;
}

// What became of one converted entry's file, worked out by whichever thread took it.
struct Outcome {
    enum class Is : std::uint8_t { Failed, Kept, Spooled };
    Is is = Is::Failed;
    bool unchanged = false;
    bool named = false; // `why` already names the file
    std::uint64_t offset = 0, size = 0;
    content::Encoded report;
    std::string why; // a failure's reason; empty and unallocated otherwise
};

// The work shared by the threads: the converted entries in plan order, taken one at a time.
struct Shared {
    const plan::Plan& p;
    int base;
    content::Palette palette;
    Spool& spool;
    std::vector<std::size_t> entries; // indices of the converted entries
    std::vector<Outcome> outcomes;    // one per element of `entries`
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex spool_lock;
};

// One thread's converter and buffers, kept from one entry to the next.
class Worker {
public:
    explicit Worker(Shared& s) : s_(s) {}
    void run() {
        for (std::size_t k = s_.next++; k < s_.entries.size() && !s_.failed; k = s_.next++) {
            entry(s_.p.entries[s_.entries[k]], s_.outcomes[k]);
            if (s_.outcomes[k].is == Outcome::Is::Failed) s_.failed = true;
            if (batch_.size() >= kBatch) flush();
        }
        // Also after a failure: the entries before it in plan order are still taken.
        flush();
    }

private:
    // The encoded bytes go to the spool in batches, so that the threads seldom wait for each other there.
    static constexpr std::size_t kBatch = std::size_t{256} * 1024;
    void entry(const plan::Entry& e, Outcome& o);
    void spool(Outcome& o);
    void flush();
    Shared& s_;
    content::Converter converter_;
    std::vector<std::uint8_t> file_, bytes_, stored_, batch_;
    std::vector<Outcome*> pending_; // the outcomes whose bytes are in the batch, at offsets within it
};

// An unchanged file (the sum X recorded of it) whose entry's bytes were kept is taken from the kept file;
// any other is encoded, and an unchanged one must encode to the very bytes the archive held.
void Worker::entry(const plan::Entry& e, Outcome& o) {
    const plan::Conversion& c = s_.p.conversions[e.conversion - 1];
    if (e.fd >= 0 ? !read_whole(e.fd, file_) : !read_below(s_.base, e.path, file_, o.why)) {
        if (o.why.empty()) o.why = std::strerror(errno);
        o.named = true;
        return;
    }
    o.unchanged = !c.fresh && sum_of(file_) == c.file_sum;
    if (o.unchanged && !c.kept.empty()) {
        o.is = Outcome::Is::Kept;
        return;
    }
    const auto kind = static_cast<content::Kind>(c.kind);
    // A changed file is encoded like the entry it replaces, where its stored bytes were kept: a texture keeps
    // its name, a colour map the byte after its rows, a Half-Life picture its palette.
    stored_.clear();
    if (!o.unchanged && !c.kept.empty() && !read_below(s_.base, c.kept, stored_, o.why)) return;
    const content::Like like{e.name, stored_};
    // An unchanged PNG keeps its indices in the palette it was written with, should the archive's change.
    if (!converter_.encode(kind, file_, s_.palette, bytes_, o.report, o.why, o.unchanged, like)) {
        if (!o.unchanged && !c.kept.empty())
            o.why += " (its bytes as stored are in " + std::string(c.kept) + ")";
        return;
    }
    if (o.unchanged && sum_of(bytes_) != c.raw_sum) {
        o.why = "unchanged, but it no longer encodes to the bytes the archive held";
        return;
    }
    spool(o);
}

void Worker::spool(Outcome& o) {
    o.is = Outcome::Is::Spooled;
    o.offset = batch_.size();
    o.size = bytes_.size();
    batch_.insert(batch_.end(), bytes_.begin(), bytes_.end());
    pending_.push_back(&o);
}

void Worker::flush() {
    if (pending_.empty()) return;
    std::uint64_t base = 0;
    int error = 0;
    {
        const std::lock_guard<std::mutex> lock(s_.spool_lock);
        error = con::write_fully(s_.spool.fd, batch_.data(), batch_.size());
        base = s_.spool.size;
        if (error == 0) s_.spool.size += batch_.size();
    }
    for (Outcome* o : pending_) {
        o->offset += base;
        if (error == 0) continue;
        o->is = Outcome::Is::Failed;
        o->why = std::string("cannot hold the encoded entry: ") + std::strerror(error);
        s_.failed = true;
    }
    batch_.clear();
    pending_.clear();
}

// Encoding is most of B's work on a converted tree, and each file is encoded alone: a few threads share
// it. Fewer than this many files are not worth starting a thread for.
constexpr std::size_t kPerThread = 64;
constexpr unsigned kMostThreads = 4;

// Every converted entry worked out, by the caller and up to three threads beside it; the threads take
// no signal, so the caller's handlers run where they always did.
void work_out(Shared& s) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto extra = static_cast<unsigned>(
        std::min<std::size_t>({kMostThreads, hardware, s.entries.size() / kPerThread + 1}) - 1);
    std::vector<std::thread> threads;
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        threads.reserve(extra);
        for (unsigned k = 0; k < extra; ++k) threads.emplace_back([&s] { Worker(s).run(); });
    } catch (...) {
        // A thread that could not be started leaves its share to the others.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    Worker(s).run();
    for (std::thread& t : threads) t.join();
}

class Settling {
public:
    Settling(plan::Plan& p, const std::string& where, const plan::Targets& t, plan::Refusal& r) :
        p_(p), where_(where), targets_(t), r_(r) {}
    bool entry(plan::Entry& e, int base, const Outcome& o, const Spool& spool);

private:
    bool refuse(const plan::Entry& e, const std::string& why) {
        return r_.refuse(plan::line_of(where_, e.line), std::string(e.path) + ": " + why);
    }
    bool from_kept(plan::Entry& e, int base, plan::Text kept);

    plan::Plan& p_;
    const std::string& where_;
    const plan::Targets& targets_;
    plan::Refusal& r_;
};

// The entry's bytes from the file that keeps them; the conversion names the converted file from now on, so
// that both are still files the manifest names.
bool Settling::from_kept(plan::Entry& e, int base, plan::Text kept) {
    const char* why = nullptr;
    confined::Fd fd(confined::open_below(base, kept, why));
    if (fd.fd < 0) return refuse(e, "its bytes were kept in " + std::string(kept) + ": " + why);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || targets_.is(st) != nullptr)
        return refuse(e, std::string(kept) + " is a file B would write over with the new archive");
    if (e.fd >= 0) ::close(e.fd);
    e.fd = fd.fd;
    fd.fd = -1;
    p_.conversions[e.conversion - 1].kept = e.path;
    e.path = kept;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.from = plan::From::File;
    return true;
}

// In plan order, so that the first refusal and what encoding changed are said as one thread would.
bool Settling::entry(plan::Entry& e, int base, const Outcome& o, const Spool& spool) {
    switch (o.is) {
    case Outcome::Is::Failed:
        return o.named ? r_.refuse(plan::line_of(where_, e.line), o.why) : refuse(e, o.why);
    case Outcome::Is::Kept: return from_kept(e, base, p_.conversions[e.conversion - 1].kept);
    case Outcome::Is::Spooled: break;
    }
    if (!o.unchanged) tell_encoded(where_.c_str(), e.path.data(), o.report);
    if (e.fd >= 0) ::close(e.fd);
    e.from = plan::From::Descriptor;
    e.fd = spool.fd;
    e.from_offset = o.offset;
    e.size = o.size;
    return true;
}

} // namespace

Spool::~Spool() {
    if (fd >= 0) ::close(fd);
}

bool settle_conversions(plan::Plan& p, int base, const std::string& where, const plan::Targets& targets,
                        Spool& spool, plan::Refusal& r) {
    if (p.conversions.empty()) return true;
    if (spool.fd < 0) spool.fd = ::memfd_create("tovrak-encoded", MFD_CLOEXEC);
    if (spool.fd < 0)
        return r.refuse(where, std::string("cannot hold the encoded entries: ") + std::strerror(errno));
    Shared s{p, base, palette_of(p, base), spool, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (p.entries[i].conversion != 0) s.entries.push_back(i);
    s.outcomes.resize(s.entries.size());
    work_out(s);
    Settling settling(p, where, targets, r);
    for (std::size_t k = 0; k < s.entries.size(); ++k)
        if (!settling.entry(p.entries[s.entries[k]], base, s.outcomes[k], spool)) return false;
    return true;
}

} // namespace pack
