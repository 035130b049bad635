// The operations of the mount. Everything is read-only; the kernel keeps what it read (names, attributes,
// pages) for as long as it likes, since what the mount shows never changes while it is mounted.
#include "mount/fs.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <syslog.h>

namespace mount {

namespace {

std::atomic<bool> g_syslog{false};

// libfuse keeps a 64-bit word per open file: an open file's handle is kept there by its address.
std::uint64_t word_of(Handle* h) { return reinterpret_cast<std::uintptr_t>(h); }
Handle* handle_of(const fuse_file_info* fi) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the word holds an address that word_of put there
    return reinterpret_cast<Handle*>(static_cast<std::uintptr_t>(fi->fh));
}

Mounted& mounted() { return *static_cast<Mounted*>(fuse_get_context()->private_data); }

// Tells, once, that the archive under the mount's path is no longer what was read: another size, time or
// file. The mount keeps showing what it read; looked at at most once a second.
void watch(Mounted& m) {
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard<std::mutex> hold(m.watch_lock);
        if (m.told || now - m.watched < std::chrono::seconds(1)) return;
        m.watched = now;
    }
    struct stat st {};
    const struct stat& was = m.archive.status();
    const bool gone = ::fstatat(m.folder_fd, m.base.c_str(), &st, 0) != 0;
    const bool changed = gone || st.st_dev != was.st_dev || st.st_ino != was.st_ino ||
                         st.st_size != was.st_size || st.st_mtim.tv_sec != was.st_mtim.tv_sec ||
                         st.st_mtim.tv_nsec != was.st_mtim.tv_nsec;
    if (!changed) return;
    {
        const std::lock_guard<std::mutex> hold(m.watch_lock);
        if (m.told) return;
        m.told = true;
    }
    log_line("%s: the archive %s since it was mounted; the mount shows it as it was read (unmount and mount "
             "it again to see the change)",
             m.shown.c_str(), gone ? "is gone" : "has changed (its size, time or file)");
}

void fill(const Mounted& m, const Node& n, struct stat& st) {
    const struct stat& a = m.archive.status();
    st = {};
    st.st_ino = n.ino;
    st.st_uid = a.st_uid;
    st.st_gid = a.st_gid;
    st.st_atim = st.st_mtim = a.st_mtim;
    st.st_ctim = a.st_ctim;
    st.st_blksize = 4096;
    // Whoever may read the archive may read what it holds, and no one may write.
    const mode_t read = a.st_mode & 0444;
    if (n.is_dir()) {
        st.st_mode = S_IFDIR | read | (read >> 2);
        st.st_nlink = 2 + n.folders;
        return;
    }
    st.st_mode = S_IFREG | read;
    st.st_nlink = 1;
    const std::uint64_t size =
        n.view == View::Converted ? m.conversions.size(n.entry) : m.archive.plan().entries[n.entry].size;
    st.st_size = static_cast<off_t>(size);
    st.st_blocks = static_cast<blkcnt_t>((size + 511) / 512);
}

int op_getattr(const char* path, struct stat* st, fuse_file_info*) {
    const Mounted& m = mounted();
    const Node* n = m.table.find(path);
    if (n == nullptr) return -ENOENT;
    fill(m, *n, *st);
    return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
    Mounted& m = mounted();
    watch(m);
    const Node* n = m.table.find(path);
    if (n == nullptr) return -ENOENT;
    if (n->is_dir()) return -EISDIR;
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) return -EROFS;
    if (m.open_free) return -ENOSYS; // from now on the kernel opens files by itself
    auto* h = new (std::nothrow) Handle;
    if (h == nullptr) return -ENOMEM;
    bool exact = false;
    const std::uint32_t entry = n->entry;
    if (n->view == View::Converted)
        m.reader.open_made(
            std::uint64_t{entry} | (std::uint64_t{1} << 32),
            [&m, entry](std::vector<std::uint8_t>& out) { m.conversions.make(m.reader, entry, out); }, *h);
    else if (const int err = m.reader.open(entry, *h, exact); err != 0) {
        delete h;
        return -err;
    }
    fi->fh = word_of(h);
    fi->direct_io = exact ? 1 : 0;
    fi->keep_cache = exact ? 0 : 1;
    return 0;
}

int op_read(const char* path, char* buf, std::size_t n, off_t at, fuse_file_info* fi) {
    if (at < 0) return -EINVAL;
    Mounted& m = mounted();
    if (fi->fh == 0) { // opened without a message: found by its path, and the archive looked at here
        watch(m);
        const Node* node = path != nullptr ? m.table.find(path) : nullptr;
        if (node == nullptr || node->is_dir()) return -EBADF;
        return static_cast<int>(m.reader.read_plain(node->entry, buf, n, static_cast<std::uint64_t>(at)));
    }
    return static_cast<int>(mounted().reader.read(*handle_of(fi), buf, n, static_cast<std::uint64_t>(at)));
}

int op_release(const char*, fuse_file_info* fi) {
    delete handle_of(fi);
    return 0;
}

int op_opendir(const char* path, fuse_file_info* fi) {
    Mounted& m = mounted();
    watch(m);
    const Node* n = m.table.find(path);
    if (n == nullptr) return -ENOENT;
    if (!n->is_dir()) return -ENOTDIR;
    fi->fh = m.table.index(*n);
    return 0;
}

// Offsets: 1 and 2 follow "." and "..", k + 3 follows child k.
int op_readdir(const char*, void* buf, fuse_fill_dir_t filler, off_t at, fuse_file_info* fi,
               fuse_readdir_flags) {
    const Mounted& m = mounted();
    const Node& dir = m.table.node(static_cast<std::uint32_t>(fi->fh));
    struct stat st {};
    st.st_mode = S_IFDIR;
    if (at < 1 && filler(buf, ".", &st, 1, fuse_fill_dir_flags{}) != 0) return 0;
    if (at < 2 && filler(buf, "..", &st, 2, fuse_fill_dir_flags{}) != 0) return 0;
    std::array<char, 4096> name{};
    for (auto k = static_cast<std::uint32_t>(at < 2 ? 0 : at - 2); k < dir.count; ++k) {
        const Node& c = m.table.child(dir, k);
        const std::string_view base = c.name();
        const std::size_t len = std::min(base.size(), name.size() - 1);
        std::memcpy(name.data(), base.data(), len);
        name[len] = '\0';
        st.st_ino = c.ino;
        st.st_mode = c.is_dir() ? S_IFDIR : S_IFREG;
        if (filler(buf, name.data(), &st, static_cast<off_t>(k) + 3, fuse_fill_dir_flags{}) != 0) break;
    }
    return 0;
}

int op_statfs(const char*, struct statvfs* s) {
    const Mounted& m = mounted();
    *s = {};
    s->f_bsize = s->f_frsize = 4096;
    s->f_files = m.table.size();
    s->f_namemax = 255;
    s->f_flag = ST_RDONLY | ST_NOSUID | ST_NODEV;
    return 0;
}

void* op_init(fuse_conn_info* conn, fuse_config* cfg) {
    cfg->use_ino = 1;
    cfg->readdir_ino = 1;
    cfg->nullpath_ok = 0; // a file opened without a message is read by its path
    cfg->kernel_cache = 1;
    // Nothing shown changes while mounted: the kernel may keep names and attributes as long as it likes.
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 86400.0;
    // Listing a large folder asks for names only; `ls -l` looks each up as it goes.
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
    auto* m = static_cast<Mounted*>(fuse_get_context()->private_data);
    m->open_free = !m->convert && m->archive.plain() && (conn->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    return m;
}

} // namespace

const fuse_operations& operations() {
    static const fuse_operations ops = [] {
        fuse_operations o{};
        o.getattr = op_getattr;
        o.open = op_open;
        o.read = op_read;
        o.release = op_release;
        o.opendir = op_opendir;
        o.readdir = op_readdir;
        o.statfs = op_statfs;
        o.init = op_init;
        return o;
    }();
    return ops;
}

void log_to_syslog() {
    ::openlog("tovrak-mount", LOG_PID, LOG_USER);
    g_syslog = true;
}

void log_line(const char* fmt, ...) {
    std::array<char, 2048> text{};
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    if (g_syslog)
        ::syslog(LOG_WARNING, "%s", text.data());
    else
        std::fprintf(stderr, "tovrak-mount: %s\n", text.data());
}

} // namespace mount
