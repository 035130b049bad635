// Extraction of the current entry into a file of its own.
//
// What the user sees follows 20000-byte chunks: "Copying.. " and the percentage before each full chunk.
// Underneath, the bytes move in large steps: the kernel's own copy where they pass through unchanged from a
// page-aligned place, otherwise one fixed buffer, in which WTN's scrambling is also undone. Data that the
// archive cannot supply (it ends early) become zero bytes, left as a hole at the end of the file.
//
// Nothing the user had is lost by a failed extraction: a new file is removed again, an existing regular
// file is replaced only by a complete new one (written beside it, then renamed over it), and a device or
// other special file is written into and never removed.
#include "archive/extract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/hostpath.h"
#include "archive/veskfs.h"
#include "console/console.h"

namespace {

using extraction::kChunk;

// One step of the copy covers this many full chunks; the percentages of a step are drawn before it.
constexpr std::uint32_t kChunksPerStep = 52;
constexpr std::size_t kStep = std::size_t{kChunksPerStep} * kChunk; // 1 040 000 bytes
constexpr std::uint64_t kPageAlign = 4096;

// The one copy buffer, static so that the extraction allocates nothing and keeps its memory fixed.
std::array<unsigned char, kStep> g_buf;

// What part of a data file the buffer holds, so that small entries stored one after another are read in
// one go. The file is known by its identity, size and change time, so that another file, or the same file
// changed since, is never served from it.
struct Window {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::uint64_t start = 0;
    std::size_t len = 0;

    static bool same(const struct stat& st, dev_t dev, ino_t ino, off_t size, const timespec& mtime) {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
               st.st_mtim.tv_nsec == mtime.tv_nsec;
    }
    bool holds(int fd) const {
        struct stat st {};
        return valid && ::fstat(fd, &st) == 0 && same(st, dev, ino, size, mtime);
    }
    bool covers(std::uint64_t pos) const { return valid && pos >= start && pos - start < len; }
    void keep(int fd, std::uint64_t from, std::size_t n) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        valid = true;
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        start = from;
        len = n;
    }
    void forget() { valid = false; }
};
Window g_window;

// Prints a message with one name through Msg; a text that would not fit is shown without its name. The
// first `typed` bytes of the name are the user's own text. `fmt` holds "%s" once and no other conversion.
void msg_name(CVeskFiles& v, const char* fmt, const char* name, std::size_t typed) {
    char str[CVeskFiles::kNameSize * 2 + 96];
    const int n = std::snprintf(str, sizeof str, fmt, name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof str) {
        v.Msg("Error: message too long");
        return;
    }
    const CVeskFiles::TypedSpan span{static_cast<std::size_t>(std::strstr(fmt, "%s") - fmt), typed};
    v.Msg(str, {&span, 1});
}

void msg_error(CVeskFiles& v, const char* what, const char* name, std::size_t typed, int err) {
    char str[CVeskFiles::kNameSize * 2 + 96];
    const int n = std::snprintf(str, sizeof str, "%s [%s]: %s", what, name, std::strerror(err));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof str) {
        v.Msg(what);
        return;
    }
    const CVeskFiles::TypedSpan span{std::strlen(what) + 2, typed};
    v.Msg(str, {&span, 1});
}

int retry_open(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The output file and how it came to be, so that a failure undoes exactly what this extraction did.
struct Output {
    enum Kind { None, Created, Replacing, Direct };
    Kind kind = None;
    int fd = -1;
    bool regular = false;
    // Replacing only, filled before use (left uncleared: clearing them would cost every entry 8 KiB).
    std::array<char, PATH_MAX> target; // the file that the new one takes the place of
    std::array<char, PATH_MAX> temp;   // the new file beside it
    struct stat old;                   // the file being replaced
};

// The temporary name beside `target`: ".NAME.XXXXXX" in its directory, or ".tovrak.XXXXXX" when the
// name is too long to carry along.
bool temp_name_beside(const char* target, std::array<char, PATH_MAX>& temp) {
    const char* slash = std::strrchr(target, '/');
    const std::size_t dir_len = slash ? static_cast<std::size_t>(slash - target) + 1 : 0;
    const char* base = target + dir_len;
    const std::size_t base_len = std::strlen(base);
    const bool long_base = base_len + 8 > NAME_MAX;
    const int n = std::snprintf(temp.data(), temp.size(), "%.*s.%s.XXXXXX", static_cast<int>(dir_len), target,
                                long_base ? "tovrak" : base);
    return n >= 0 && static_cast<std::size_t>(n) < temp.size();
}

// Starts the replacement of an existing regular file: the new bytes go into a file beside it.
bool begin_replacing(Output& out, const char* target, const struct stat& old) {
    // Replacing is writing the file: refuse what could not be written in place.
    if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return false;
    const int n = std::snprintf(out.target.data(), out.target.size(), "%s", target);
    if (n < 0 || static_cast<std::size_t>(n) >= out.target.size()) return false;
    if (!temp_name_beside(target, out.temp)) return false;
    const int fd = ::mkostemp(out.temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    out.kind = Output::Replacing;
    out.fd = fd;
    out.regular = true;
    out.old = old;
    return true;
}

// The files being read: the archive, and for RollCage the data file. Neither is ever replaced, or an entry
// named like its own archive would take the archive's place.
struct Sources {
    const ArchiveStream& archive;
    int data_fd;
    bool holds(const struct stat& st) const {
        if (archive.is_file(st)) return true;
        struct stat d {};
        return data_fd >= 0 && ::fstat(data_fd, &d) == 0 && d.st_dev == st.st_dev && d.st_ino == st.st_ino;
    }
};

// Opens the output file. The common case, a name that does not exist yet, costs one create.
bool open_output(Output& out, const char* host, const Sources& sources) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = retry_open(host, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out.kind = Output::Created;
            out.fd = fd;
            out.regular = true;
            return true;
        }
        if (errno != EEXIST) return false;

        struct stat st {};
        if (::lstat(host, &st) != 0) {
            if (errno == ENOENT) continue; // removed meanwhile: create it after all
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            if (sources.holds(st)) return false;
            return begin_replacing(out, host, st);
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a regular file: the file it points to is replaced and the link stays.
            struct stat to {};
            if (::stat(host, &to) == 0 && S_ISREG(to.st_mode)) {
                if (sources.holds(to)) return false;
                char real[PATH_MAX];
                if (::realpath(host, real) == nullptr) return false;
                return begin_replacing(out, real, to);
            }
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A device, a pipe or a link to one: written into as it is. Opening does not wait for a reader.
        const int dfd = open_without_waiting(host, O_WRONLY);
        if (dfd < 0) return false;
        struct stat dst {};
        out.kind = Output::Direct;
        out.fd = dfd;
        out.regular = ::fstat(dfd, &dst) == 0 && S_ISREG(dst.st_mode);
        if (out.regular && ::ftruncate(dfd, 0) != 0) {
            ::close(dfd);
            out.kind = Output::None;
            out.fd = -1;
            return false;
        }
        return true;
    }
    return false;
}

// Undoes what open_output did, after a failure: only a file of this extraction's own is removed.
void abandon_output(Output& out, const char* host) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    if (out.kind == Output::Created) ::unlink(host);
    if (out.kind == Output::Replacing) ::unlink(out.temp.data());
    out.kind = Output::None;
}

// Puts the complete new file in the old one's place in one step. Exchanging the two names and then removing
// the old file under the temporary name spares the flush that some file systems start when a rename
// replaces a file; where exchanging is not offered, a plain rename does the same.
bool put_in_place(const Output& out) {
    if (::renameat2(AT_FDCWD, out.temp.data(), AT_FDCWD, out.target.data(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        return ::rename(out.temp.data(), out.target.data()) == 0;
    }
    if (::unlink(out.temp.data()) == 0) return true;
    // Not the file it was a moment ago (a directory put there meanwhile): give the name back to it.
    const int err = errno;
    ::renameat2(AT_FDCWD, out.temp.data(), AT_FDCWD, out.target.data(), RENAME_EXCHANGE);
    errno = err;
    return false;
}

// Closes the output file and puts a replacement in place; errno tells why when it fails.
bool finish_output(Output& out, const char* host) {
    if (out.kind == Output::Replacing) {
        // The new file takes over the old one's owner and permissions, as writing into it would keep them.
        if ((out.old.st_uid != ::geteuid() || out.old.st_gid != ::getegid()) &&
            ::fchown(out.fd, out.old.st_uid, out.old.st_gid) != 0) {
            // Only a privileged user may give a file away; the new file then stays the user's own.
        }
        ::fchmod(out.fd, out.old.st_mode & 0777);
    }
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        abandon_output(out, host);
        errno = err;
        return false;
    }
    if (out.kind == Output::Replacing && !put_in_place(out)) {
        const int err = errno;
        abandon_output(out, host);
        errno = err;
        return false;
    }
    out.kind = Output::None;
    return true;
}

bool write_all(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The copy of one entry's bytes from the file that holds them into the output.
class Copier {
public:
    enum class Status { Ok, ReadError, WriteError };

    // The kernel's copy is used where it is fast: between page-aligned places of the two files. From an
    // unaligned place it moves the bytes more slowly than reads and writes through the buffer.
    // `mask`: the format's data scrambling, undone on the way (0 for none).
    Copier(int src, std::uint64_t offset, const Output& out, std::uint8_t mask)
        : src_(src), src_off_(offset), dst_(out.fd), regular_(out.regular), mask_(mask),
          kernel_copy_(mask == 0 && offset % kPageAlign == 0) {
        if (mask_ != 0 || !g_window.holds(src_)) g_window.forget();
    }

    int error() const { return err_; }

    // Copies n bytes, or zero bytes for what lies past the source's end.
    Status copy(std::size_t n) {
        while (n > 0) {
            if (src_end_) {
                zeros_ += n;
                return Status::Ok;
            }
            const std::size_t ask = n < kStep ? n : kStep;
            std::size_t got = 0;
            const Status s = kernel_copy_ ? copy_in_kernel(ask, got) : copy_through_buffer(ask, got);
            if (s != Status::Ok) return s;
            n -= got;
        }
        return Status::Ok;
    }

    // Writes the zero bytes owed at the end: a hole in a regular file, written zeros elsewhere.
    Status finish(std::uint64_t total) {
        if (zeros_ == 0) return Status::Ok;
        if (regular_) {
            if (::ftruncate(dst_, static_cast<off_t>(total)) == 0) return Status::Ok;
            return fail(Status::WriteError);
        }
        g_window.forget();
        std::memset(g_buf.data(), 0, g_buf.size());
        while (zeros_ > 0) {
            const std::size_t n = zeros_ < g_buf.size() ? static_cast<std::size_t>(zeros_) : g_buf.size();
            if (!write_all(dst_, g_buf.data(), n)) return fail(Status::WriteError);
            zeros_ -= n;
        }
        return Status::Ok;
    }

private:
    Status fail(Status s) {
        err_ = errno;
        return s;
    }

    Status copy_in_kernel(std::size_t ask, std::size_t& got) {
        loff_t off = static_cast<loff_t>(src_off_);
        const ssize_t c = ::copy_file_range(src_, &off, dst_, nullptr, ask, 0);
        if (c > 0) {
            got = static_cast<std::size_t>(c);
            src_off_ += got;
            return Status::Ok;
        }
        if (c == 0) {
            src_end_ = true;
            return Status::Ok;
        }
        if (errno == EINTR) return Status::Ok;
        // Not offered between these two files (other file systems, special files), or failed: the buffer
        // copy takes over from the same place, and tells a read error from a write error.
        kernel_copy_ = false;
        return Status::Ok;
    }

    Status copy_through_buffer(std::size_t ask, std::size_t& got) {
        if (mask_ != 0) {
            // Undone in place, so the buffer holds no copy of the archive afterwards.
            const ssize_t r = ::pread(src_, g_buf.data(), ask, static_cast<off_t>(src_off_));
            if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
            if (r == 0) {
                src_end_ = true;
                return Status::Ok;
            }
            got = static_cast<std::size_t>(r);
            for (std::size_t i = 0; i < got; ++i) g_buf[i] ^= mask_;
            if (!write_all(dst_, g_buf.data(), got)) return fail(Status::WriteError);
            src_off_ += got;
            return Status::Ok;
        }
        if (!g_window.covers(src_off_)) {
            // Read a whole buffer: the entries that follow are usually served from it.
            g_window.forget();
            const ssize_t r = ::pread(src_, g_buf.data(), g_buf.size(), static_cast<off_t>(src_off_));
            if (r < 0) return errno == EINTR ? Status::Ok : fail(Status::ReadError);
            if (r == 0) {
                src_end_ = true;
                return Status::Ok;
            }
            g_window.keep(src_, src_off_, static_cast<std::size_t>(r));
        }
        const std::size_t at = static_cast<std::size_t>(src_off_ - g_window.start);
        got = std::min(ask, g_window.len - at);
        if (!write_all(dst_, g_buf.data() + at, got)) return fail(Status::WriteError);
        src_off_ += got;
        return Status::Ok;
    }

    int src_;
    std::uint64_t src_off_;
    int dst_;
    bool regular_;
    std::uint8_t mask_;
    bool kernel_copy_;
    bool src_end_ = false;
    std::uint64_t zeros_ = 0;
    int err_ = 0;
};

class FdGuard {
public:
    FdGuard() = default;
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

} // namespace

bool CVeskFiles::Extract(const char* directory) {
    if (!veskf) return false;

    // Output name, in backslash form; the stored part must stay below where it is written.
    char joined[kNameSize * 2 + 2];
    const long stored_at = hostpath::output_name(directory, FileRec.name.data(), joined);
    if (stored_at < 0) {
        char str[kNameSize * 2 + 96];
        std::snprintf(str, sizeof str, "Error creating [%.255s\\%.255s].", directory, FileRec.name.data());
        const TypedSpan dir{16, ::strnlen(directory, 255)};
        Msg(str, {&dir, 1});
        return false;
    }
    // The destination, and the base name that begins a default name, are the user's text in the host's
    // encoding; only what the archive stores is code page 437.
    const std::size_t stored_len = ::strnlen(FileRec.name.data(), FileRec.name.size());
    const auto verbatim = static_cast<std::size_t>(stored_at) + std::min<std::size_t>(FileRec.typed_len, stored_len);
    if (std::strlen(joined) >= static_cast<std::size_t>(kNameSize) ||
        !hostpath::is_confined(joined + stored_at)) {
        msg_name(*this, "Error creating [%s].", joined, verbatim);
        return false;
    }
    const char* newname = joined;
    char host[PATH_MAX];
    if (!hostpath::to_host(newname, host, verbatim)) {
        msg_name(*this, "Error creating [%s].", newname, verbatim);
        return false;
    }

    // Directory part: everything before the last backslash, if that is not the first character.
    {
        char newdir[kNameSize];
        const std::size_t len = std::strlen(newname);
        std::size_t k = len;
        while (k > 1 && newname[k - 1] != '\\') --k;
        if (k > 1) {
            std::memcpy(newdir, newname, k - 1);
            newdir[k - 1] = '\0';
            extraction::make_dirs(*this, newdir, verbatim);
        }
    }

    // A RollCage entry's data lie in the data file; the index stays open all the while.
    const formats::Format* format = formats::format_of(VeskfInfo.type);
    FdGuard data;
    int src = veskf.fd();
    if (format != nullptr && format->data_file != nullptr) {
        std::array<char, kNameSize> str{};
        // A named pipe as the data file then fails the entry, as pread cannot read it.
        if (!format->data_file(*this, str) || (data.fd = open_without_waiting(str.data(), O_RDONLY)) < 0) {
            const int err = errno;
            // Both the data file and the entry it was wanted for are named.
            char text[kNameSize * 3 + 128];
            const int n = std::snprintf(text, sizeof text, "Error opening data file [%s] for [%s]: %s", str.data(),
                                        newname, std::strerror(err));
            const std::size_t data_len = std::strlen(str.data());
            const TypedSpan spans[] = {{25, data_len}, {25 + data_len + 7, verbatim}};
            Msg(n >= 0 && static_cast<std::size_t>(n) < sizeof text ? text : "Error opening data file", spans);
            return false;
        }
        src = data.fd;
    }

    Msg("Extract: Seeking");
    if (src == veskf.fd()) veskf.seek(FileRec.offset); // the copy itself reads at the offset

    msg_name(*this, "Creating [%s] ...", newname, verbatim);
    Output out;
    if (!open_output(out, host, Sources{veskf, data.fd})) {
        msg_name(*this, "Error creating [%s].", newname, verbatim);
        return false;
    }

    Msg("Copying.. ");
    const std::uint32_t size = FileRec.size;
    const std::uint32_t buffc = size / kChunk;
    Copier copier(src, FileRec.offset, out, format != nullptr ? format->data_mask : 0);
    Copier::Status status = Copier::Status::Ok;
    int shown = -1;
    for (std::uint32_t k = 0; k < buffc && status == Copier::Status::Ok;) {
        const std::uint32_t m = buffc - k < kChunksPerStep ? buffc - k : kChunksPerStep;
        // Each percentage is drawn only when its text changes.
        for (std::uint32_t j = k; j < k + m; ++j) {
            const int p = static_cast<int>(extraction::progress_percent(j, buffc));
            if (p == shown) continue;
            con::gotoxy(12, con::wherey());
            con::printf("%3i%%", p);
            shown = p;
        }
        status = copier.copy(std::size_t{m} * kChunk);
        k += m;
    }
    if (status == Copier::Status::Ok) status = copier.copy(size % kChunk);
    if (status == Copier::Status::Ok) status = copier.finish(size);

    if (status != Copier::Status::Ok) {
        abandon_output(out, host);
        msg_error(*this, status == Copier::Status::ReadError ? "Error reading" : "Error writing", newname,
                  verbatim, copier.error());
        return false;
    }
    Msg("Closing");
    if (!finish_output(out, host)) {
        msg_error(*this, "Error writing", newname, verbatim, errno);
        return false;
    }
    msg_name(*this, "Extracted [%s]", newname, verbatim);
    return true;
}
