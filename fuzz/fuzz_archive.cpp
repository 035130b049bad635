// libFuzzer harness: one archive per input, opened, listed two ways, and extracted into a private directory.
//
// Input layout:
//   byte 0      choices: bits 0-3 the archive's extension, bits 4-5 where extraction writes, bit 6 a long
//               base name, bit 7 (RollCage) the data file disappears after opening
//   RollCage:   bytes 1-2 the index's length L (little-endian), then L bytes of index, then the data file
//   otherwise:  the archive's bytes
//
// What must hold for every input: no crash, no sanitizer report, no assertion, the listing by explicit
// number (in a shuffled order) equals the listing by continuation, every name is terminated, the L listing
// gives each entry as one line that agrees with it and finds it again by its printed name, P writes the
// bytes extraction would, and extraction writes nowhere but below the destination. Writes are checked twice:
// every create call of the core library is routed through the wrappers below (linked with --wrap) and its
// resolved path is tested, and after each input the directories around the destination are compared with what
// was there before.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/plain.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "output/entry_copy.h"
#include "output/hostpath.h"

#ifndef TOVRAK_FUZZ_FORMAT
#define TOVRAK_FUZZ_FORMAT 0
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kFormat = TOVRAK_FUZZ_FORMAT;
static_assert(kFormat >= 0 && kFormat < CVeskFiles::veskftypes_count, "a row of the format table");
// The format's row: its usual extension, and whether its data lie in a file of their own.
const formats::Format& kRow = *formats::kFormats[kFormat];
constexpr std::uint32_t kMaxEntries = 64;        // entries visited per input
constexpr std::uint32_t kEntryCap = 128 * 1024;  // bytes extracted per entry at most
constexpr std::uint64_t kInputBudget = 1u << 20; // bytes extracted per input at most

// Extension for the choice bits: mostly the format's own, sometimes one whose test overrides a signature.
std::string extension_for(unsigned choice) {
    const std::string own = kRow.extension;
    switch (choice & 15u) {
    case 10: return "lbx";
    case 11: return "vol";
    case 12: return "pak";
    case 13: return "idx";
    case 14: return "";
    case 15: {
        std::string up = own;
        for (char& c : up) c = static_cast<char>(c - 'a' + 'A');
        return up;
    }
    default: return own;
    }
}

// The private tree:
//   root/arc/<archive> and its data file
//   root/a/b/sentinel     a file that must survive unchanged
//   root/a/b/out/         the destination, emptied after every input
struct Tree {
    fs::path root, arc, a, b, sentinel, out;
    std::string out_str;
};
Tree tree;
std::string start_dir; // libFuzzer reads its corpus by relative paths between inputs
constexpr std::string_view kSentinelText = "sentinel: must stay as it is\n";

bool writes_armed = false; // only while Extract runs; libFuzzer's own files go elsewhere

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** tovrak fuzz invariant broken: %s\n    %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// The absolute, lexically normal form of a path, resolved against the current directory. Nothing in the
// tree is a symbolic link, so the lexical form is where the call lands.
// A directory descriptor's path is read back from /proc.
std::string resolve(const char* path, int dirfd = AT_FDCWD) {
    std::string full;
    if (path[0] != '/') {
        char base[4096];
        if (dirfd == AT_FDCWD) {
            if (::getcwd(base, sizeof base) == nullptr) return std::string("?cwd?/") + path;
        } else {
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            const ssize_t n = ::readlink(link, base, sizeof base - 1);
            if (n < 0) return std::string("?fd?/") + path;
            base[n] = '\0';
        }
        full = std::string(base) + "/" + path;
    } else {
        full = path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

void check_write_target(const char* call, const char* path, int dirfd = AT_FDCWD) {
    if (!writes_armed) return;
    const std::string where = resolve(path, dirfd);
    if (where == tree.out_str) return; // the destination itself, as made again by a directory walk
    if (where.size() > tree.out_str.size() && where.compare(0, tree.out_str.size(), tree.out_str) == 0 &&
        where[tree.out_str.size()] == '/')
        return;
    fail("a write outside the destination", std::string(call) + "(\"" + path + "\") lands at " + where);
}

bool mode_writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }
bool flags_write(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0; }
// Whether an open call carries a mode argument: only when it may create a file. O_TMPFILE holds
// O_DIRECTORY's bit, so a directory opened for reading has none.
constexpr bool open_has_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

} // namespace

// Reads the mode argument behind `flags` into `m` when there is one. A macro, since only the variadic
// wrapper itself may start its argument list.
#define TOVRAK_READ_OPEN_MODE(m, flags)                                                                      \
    do {                                                                                                     \
        if (open_has_mode(flags)) {                                                                          \
            va_list ap;                                                                                      \
            va_start(ap, flags);                                                                             \
            (m) = static_cast<mode_t>(va_arg(ap, int));                                                      \
            va_end(ap);                                                                                      \
        }                                                                                                    \
    } while (0)

// Create calls of the core library. Reads pass through untouched.
extern "C" {
std::FILE* __real_fopen(const char* path, const char* mode);
std::FILE* __real_fopen64(const char* path, const char* mode);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int dirfd, const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_mkdir(const char* path, mode_t mode);
int __real_mkdirat(int dirfd, const char* path, mode_t mode);
int __real_mkostemp(char* tmpl, int flags);
int __real_mkstemp(char* tmpl);
int __real_unlink(const char* path);
int __real_unlinkat(int dirfd, const char* path, int flags);
int __real_renameat(int fromfd, const char* from, int tofd, const char* to);
int __real_renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags);
int __real_rename(const char* from, const char* to);
int __real_symlink(const char* target, const char* path);
int __real_link(const char* from, const char* to);
int __real_linkat(int fromfd, const char* from, int tofd, const char* to, int flags);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
    if (mode_writes(mode)) check_write_target("fopen", path);
    return __real_fopen(path, mode);
}
std::FILE* __wrap_fopen64(const char* path, const char* mode) {
    if (mode_writes(mode)) check_write_target("fopen64", path);
    return __real_fopen64(path, mode);
}
int __wrap_open(const char* path, int flags, ...) {
    mode_t m = 0;
    TOVRAK_READ_OPEN_MODE(m, flags);
    if (flags_write(flags)) check_write_target("open", path);
    return __real_open(path, flags, m);
}
int __wrap_open64(const char* path, int flags, ...) {
    mode_t m = 0;
    TOVRAK_READ_OPEN_MODE(m, flags);
    if (flags_write(flags)) check_write_target("open64", path);
    return __real_open64(path, flags, m);
}
int __wrap_openat(int dirfd, const char* path, int flags, ...) {
    mode_t m = 0;
    TOVRAK_READ_OPEN_MODE(m, flags);
    if (flags_write(flags)) check_write_target("openat", path, dirfd);
    return __real_openat(dirfd, path, flags, m);
}
int __wrap_creat(const char* path, mode_t mode) {
    check_write_target("creat", path);
    return __real_creat(path, mode);
}
int __wrap_mkdir(const char* path, mode_t mode) {
    check_write_target("mkdir", path);
    return __real_mkdir(path, mode);
}
int __wrap_mkdirat(int dirfd, const char* path, mode_t mode) {
    check_write_target("mkdirat", path, dirfd);
    return __real_mkdirat(dirfd, path, mode);
}
int __wrap_mkostemp(char* tmpl, int flags) {
    check_write_target("mkostemp", tmpl);
    return __real_mkostemp(tmpl, flags);
}
int __wrap_mkstemp(char* tmpl) {
    check_write_target("mkstemp", tmpl);
    return __real_mkstemp(tmpl);
}
// Removing is checked like writing: nothing the user had outside the destination may go.
int __wrap_unlink(const char* path) {
    check_write_target("unlink", path);
    return __real_unlink(path);
}
int __wrap_unlinkat(int dirfd, const char* path, int flags) {
    check_write_target("unlinkat", path, dirfd);
    return __real_unlinkat(dirfd, path, flags);
}
int __wrap_renameat(int fromfd, const char* from, int tofd, const char* to) {
    check_write_target("renameat", from, fromfd);
    check_write_target("renameat", to, tofd);
    return __real_renameat(fromfd, from, tofd, to);
}
int __wrap_renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags) {
    check_write_target("renameat2", from, fromfd);
    check_write_target("renameat2", to, tofd);
    return __real_renameat2(fromfd, from, tofd, to, flags);
}
int __wrap_rename(const char* from, const char* to) {
    check_write_target("rename", from);
    check_write_target("rename", to);
    return __real_rename(from, to);
}
int __wrap_symlink(const char* target, const char* path) {
    if (writes_armed) fail("a symbolic link made during extraction", path);
    return __real_symlink(target, path);
}
int __wrap_link(const char* from, const char* to) {
    if (writes_armed) fail("a hard link made during extraction", to);
    return __real_link(from, to);
}
// Naming a finished nameless file (its descriptor, or its /proc name) or a temporary file beside the output.
int __wrap_linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
    if (from[0] != '\0' && std::strncmp(from, "/proc/self/fd/", 14) != 0)
        check_write_target("linkat", from, fromfd);
    check_write_target("linkat", to, tofd);
    return __real_linkat(fromfd, from, tofd, to, flags);
}
}

namespace {

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

void write_bytes(const fs::path& p, const std::uint8_t* data, std::size_t n) {
    std::FILE* f = __real_fopen(p.c_str(), "wb");
    if (f == nullptr) fail("harness: cannot write", p.string());
    if (n > 0 && std::fwrite(data, 1, n, f) != n) fail("harness: short write", p.string());
    std::fclose(f);
}

void make_tree() {
    char tmpl[] = "/dev/shm/tovrak-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
        std::snprintf(tmpl, sizeof tmpl, "%s", "/tmp/tovrak-fuzz-XXXXXX");
        made = ::mkdtemp(tmpl);
    }
    if (made == nullptr) fail("harness: no private directory", std::strerror(errno));
    tree.root = made;
    tree.arc = tree.root / "arc";
    tree.a = tree.root / "a";
    tree.b = tree.a / "b";
    tree.sentinel = tree.b / "sentinel";
    tree.out = tree.b / "out";
    tree.out_str = tree.out.string();
    fs::create_directories(tree.arc);
    fs::create_directories(tree.out);
    write_bytes(tree.sentinel, reinterpret_cast<const std::uint8_t*>(kSentinelText.data()),
                kSentinelText.size());
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(tree.root, ec);
    });
}

void check_tree(const std::set<std::string>& arc_files) {
    auto expect = [](const fs::path& dir, const std::set<std::string>& want) {
        const std::set<std::string> got = listing(dir);
        if (got != want) {
            std::string d = dir.string() + " holds:";
            for (const std::string& n : got) d += " [" + n + "]";
            fail("something was created outside the destination", d);
        }
    };
    expect(tree.root, {"arc", "a"});
    expect(tree.a, {"b"});
    expect(tree.b, {"out", "sentinel"});
    expect(tree.arc, arc_files);
    std::error_code ec;
    if (fs::file_size(tree.sentinel, ec) != kSentinelText.size())
        fail("the sentinel changed", tree.sentinel.string());
    // Inside the destination only plain files and directories.
    for (auto it = fs::recursive_directory_iterator(tree.out, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (!fs::is_regular_file(st) && !fs::is_directory(st))
            fail("odd file in the destination", it->path().string());
    }
}

void empty_out() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tree.out, ec)) fs::remove_all(e.path(), ec);
}

struct Seen {
    std::array<char, CVeskFiles::kNameSize> name{};
    std::uint32_t offset = 0, size = 0;
    std::int16_t set = 0;
    bool operator==(const Seen&) const = default;
};

Seen take(const CVeskFiles& v, std::uint32_t n) {
    const auto& name = v.FileRec.name;
    if (std::memchr(name.data(), '\0', name.size()) == nullptr)
        fail("FileRec.name without its terminator", "entry " + std::to_string(n));
    Seen s;
    std::memcpy(s.name.data(), name.data(), name.size());
    // Bytes after the terminator are leftovers and not part of the entry.
    const std::size_t len = std::strlen(name.data());
    std::memset(s.name.data() + len, 0, s.name.size() - len);
    s.offset = v.FileRec.offset;
    s.size = v.FileRec.size;
    s.set = v.FileRec.set;
    return s;
}

std::string describe(std::uint32_t n, const Seen& s) {
    char text[400];
    std::snprintf(text, sizeof text, "entry %u: [%s] offset %u size %u set %d", n, s.name.data(), s.offset,
                  s.size, s.set);
    return text;
}

std::uint64_t fnv(const std::uint8_t* d, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ d[i]) * 1099511628211ull;
    return h;
}

// The packed data of the current entry unpacked, by a reading of their codes of its own (the whole data at
// once, apart from the program's streaming one); empty optional when they are damaged.
std::optional<std::vector<std::uint8_t>> unpacked(const CVeskFiles& v, const std::uint8_t* src,
                                                  std::size_t src_len) {
    const std::uint64_t at = v.FileRec.offset;
    const std::uint64_t end = std::min<std::uint64_t>(src_len, at + v.FileRec.packing.stored);
    std::size_t in = at < end ? static_cast<std::size_t>(at) : static_cast<std::size_t>(end);
    const std::size_t in_end = static_cast<std::size_t>(end);
    std::vector<std::uint8_t> out;
    const std::size_t size = v.FileRec.size;
    while (out.size() < size) {
        if (in >= in_end) return std::nullopt;
        const unsigned x = src[in++];
        std::size_t n = 0;
        if (x == 255) return std::nullopt;
        if (x == 254) continue;
        if (x < 64) {
            n = x + 1;
            if (n > size - out.size() || n > in_end - in) return std::nullopt;
            out.insert(out.end(), src + in, src + in + n);
            in += n;
            continue;
        }
        if (x < 128) {
            n = x - 62;
            if (n > size - out.size()) return std::nullopt;
            out.insert(out.end(), n, 0);
            continue;
        }
        if (in >= in_end) return std::nullopt;
        const unsigned arg = src[in++];
        n = x < 192 ? x - 126 : x - 190;
        if (n > size - out.size()) return std::nullopt;
        if (x < 192) {
            out.insert(out.end(), n, static_cast<std::uint8_t>(arg));
            continue;
        }
        const std::size_t back = arg + 2;
        if (back > out.size()) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) out.push_back(out[out.size() - back]);
    }
    return out;
}

// The bytes that extraction and P must give for the current entry: the data file's bytes, zeros where
// it ends, WTN's scrambling undone, packed data unpacked; none where packed data are damaged.
std::optional<std::vector<std::uint8_t>> entry_bytes(const CVeskFiles& v, const std::uint8_t* src,
                                                     std::size_t src_len) {
    if (v.FileRec.packing.method != CVeskFiles::s_Packing::None) return unpacked(v, src, src_len);
    const formats::Format* taken = formats::format_of(v.VeskfInfo.type);
    const std::uint8_t mask = taken != nullptr ? taken->data_mask : 0;
    std::vector<std::uint8_t> want(v.FileRec.size, 0);
    const std::uint64_t offset = v.FileRec.offset;
    for (std::size_t at = 0; at < want.size() && offset + at < src_len; ++at)
        want[at] = static_cast<std::uint8_t>(src[offset + at] ^ mask);
    return want;
}

// What an extracted entry must hold: the bytes that entry_bytes gives.
void check_extracted(const CVeskFiles& v, const char* dest, const std::uint8_t* src, std::size_t src_len,
                     std::uint32_t n) {
    char joined[2 * CVeskFiles::kNameSize + 2];
    char host[4096];
    if (hostpath::output_name(dest, v.FileRec.name.data(), joined) < 0 || !hostpath::to_host(joined, host))
        fail("Extract claimed an entry whose name it cannot build", std::to_string(n));
    std::FILE* f = __real_fopen(host, "rb");
    if (f == nullptr) fail("Extract claimed a file that is not there", host);
    const std::uint32_t size = v.FileRec.size;
    static std::vector<std::uint8_t> got;
    got.resize(std::size_t{size} + 1);
    const std::size_t len = std::fread(got.data(), 1, got.size(), f);
    std::fclose(f);
    const std::optional<std::vector<std::uint8_t>> want = entry_bytes(v, src, src_len);
    if (!want) fail("Extract claimed an entry whose packed data are damaged", host);
    if (len != size)
        fail("extracted file has the wrong length", std::string(host) + ": " + std::to_string(len));
    if (!std::equal(want->begin(), want->end(), got.begin()))
        fail("extracted bytes differ from the archive's", host);
}

std::string printed_name(const CVeskFiles& v) {
    std::string stored(v.FileRec.name.data());
    if (v.FileRec.long_len != 0) {
        // The whole stored name, which the archive holds past the first 255 bytes.
        stored.assign(v.FileRec.long_len, '\0');
        const ssize_t got = ::pread(v.veskf.fd(), stored.data(), stored.size(), v.FileRec.long_at);
        stored.resize(got > 0 ? ::strnlen(stored.data(), static_cast<std::size_t>(got)) : 0);
    }
    const std::size_t len = stored.size();
    stored.resize(len + 8, '\0'); // the line is made eight bytes at a time
    std::string line(len * 3 + 8, '\0');
    line.resize(con::name_to_line(stored.data(), len, v.FileRec.typed_len, line.data()));
    return line;
}

// L over the whole archive, and again by the printed name of some entries: every entry read is one line of
// number, offset, size and printed name, and its printed name lists it again.
void check_listing(CVeskFiles& v, const std::vector<Seen>& by_number, const std::string& arc) {
    std::string out, err;
    con::plain::attach_for_test(&out, &err);
    v.MsgSink = CVeskFiles::DropMessage;
    const int code = plain_commands::list(v, arc.c_str(), {});
    if (code != plain_commands::kOk && code != plain_commands::kFailed)
        fail("L gave another exit code", std::to_string(code));
    if (code == plain_commands::kFailed && err.empty()) fail("L failed without a report", "");
    std::size_t at = 0;
    std::uint32_t lines = 0;
    std::uint64_t last = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        if (end == std::string::npos) fail("L's last line has no line end", out.substr(at));
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        ++lines;
        int tabs = 0;
        for (char c : line) {
            if (c == '\t')
                ++tabs;
            else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fail("a control byte in L's output", line);
        }
        if (tabs != 3) fail("an L line without its four fields", line);
        const std::uint64_t number = std::strtoull(line.c_str(), nullptr, 10);
        if (number <= last || number > v.VeskfInfo.files_count) fail("L numbers out of order or range", line);
        last = number;
        if (number - 1 < by_number.size()) {
            const Seen& s = by_number[number - 1];
            v.ReadRec(static_cast<long>(number - 1));
            const std::string want = std::to_string(number) + "\t" + std::to_string(s.offset) + "\t" +
                                     std::to_string(s.size) + "\t" + printed_name(v);
            if (line != want) fail("an L line differs from its entry", line + " / " + want);
        }
    }
    if (lines > v.VeskfInfo.files_count) fail("L printed more lines than entries", std::to_string(lines));

    // L opens the archive to count its directory on the way: that listing is this one, byte for byte, and
    // ends with the same count. (Formats without a count step are opened as before; a RollCage data file
    // may be gone by now.)
    const formats::Format* format = formats::format_of(v.VeskfInfo.type);
    if (format != nullptr && format->count != nullptr) {
        const std::string listed = out, reported = err;
        out.clear();
        err.clear();
        auto w = std::make_unique<CVeskFiles>();
        w->CountWhileReading = true;
        w->MsgMode = CVeskFiles::TEXTLINE;
        if (w->Open(arc.c_str()) == 0) fail("an archive counted on the way did not open", "");
        w->MsgSink = CVeskFiles::DropMessage;
        if (plain_commands::list(*w, arc.c_str(), {}) != code)
            fail("L counted on the way ended otherwise", err);
        if (out != listed || err != reported)
            fail("L counted on the way listed otherwise", out + err + " / " + listed + reported);
        if (w->VeskfInfo.files_count != v.VeskfInfo.files_count)
            fail("L counted on the way found another count", std::to_string(w->VeskfInfo.files_count));
    }

    // Each of the first entries, asked for by its printed name, is listed again.
    for (std::uint32_t n = 0; n < by_number.size() && n < 4; ++n) {
        if (by_number[n].set == 0) continue;
        v.ReadRec(static_cast<long>(n));
        std::string name = printed_name(v);
        // A name of the form '#N' asks for entry N, as L's words are read: it finds that entry, not this one.
        std::uint64_t number_asked = 0;
        if (plain_commands::detail::entry_number(name.c_str(), number_asked)) continue;
        char* names[] = {name.data()};
        out.clear();
        plain_commands::list(v, arc.c_str(), names);
        const std::string number = std::to_string(n + 1) + "\t";
        if (out.compare(0, number.size(), number) != 0 && out.find("\n" + number) == std::string::npos)
            fail("L does not find an entry by its printed name", name);
    }
    v.MsgSink = nullptr;
    con::plain::detach_for_test();
}

// P by number and by name, into a memory file: the bytes that extraction writes.
void check_print(CVeskFiles& v, const std::vector<Seen>& by_number, const std::string& arc,
                 const std::uint8_t* src, std::size_t src_len) {
    std::string err;
    con::plain::attach_for_test(nullptr, &err);
    v.MsgSink = CVeskFiles::DropMessage;
    // "*" prints the first entry that can be read.
    std::uint32_t first = 0;
    while (first < by_number.size() && by_number[first].set == 0) ++first;
    for (std::uint32_t n = 0; n < by_number.size() && n < 4; ++n) {
        const bool by_name = n % 2 == 1;
        const std::uint32_t printed = by_name ? first : n;
        if (by_number[n].set == 0 || printed >= by_number.size() || by_number[printed].size > kEntryCap)
            continue;
        const std::string what = by_name ? "*" : "#" + std::to_string(n + 1);
        const int fd = ::memfd_create("tovrak-fuzz-p", MFD_CLOEXEC);
        if (fd < 0) fail("harness: memfd_create", std::strerror(errno));
        err.clear();
        const int code = plain_commands::print(v, arc.c_str(), what.c_str(), fd);
        if (code != plain_commands::kOk &&
            err.find("runs past the end of the archive") != std::string::npos) {
            // A damaged entry: only the bytes the archive holds, and no more.
            v.ReadRec(static_cast<long>(printed));
            std::vector<std::uint8_t> want =
                entry_bytes(v, src, src_len).value_or(std::vector<std::uint8_t>{});
            const std::uint64_t past = entry_copy::bytes_past_end(v, src_len);
            if (past == 0) fail("P called an entry damaged that lies inside the archive", what + ": " + err);
            want.resize(want.size() - past);
            std::vector<std::uint8_t> got(want.size() + 1);
            const ssize_t len = ::pread(fd, got.data(), got.size(), 0);
            ::close(fd);
            if (len != static_cast<ssize_t>(want.size()) ||
                !std::equal(want.begin(), want.end(), got.begin()))
                fail("P's bytes of a damaged entry differ from those the archive holds", what);
            continue;
        }
        if (code != plain_commands::kOk) {
            ::close(fd);
            // A RollCage data file that went away after opening, or a variable-length walk that ends at an
            // entry it cannot read before the first that "*" would take: reported, never silent.
            const bool roll_gone = v.VeskfInfo.type == CVeskFiles::veskftype_roll &&
                                   err.find("cannot open the data file") != std::string::npos;
            const bool walk_ends =
                what == "*" && v.VeskfInfo.rec_len == 0 && err.find("cannot be read") != std::string::npos;
            // Damaged packed data: the entry is named.
            v.ReadRec(static_cast<long>(printed));
            const bool damaged =
                !entry_bytes(v, src, src_len) && err.find("packed data are damaged") != std::string::npos;
            if (!roll_gone && !walk_ends && !damaged)
                fail("P failed on an entry that reads", what + ": " + err);
            continue;
        }
        v.ReadRec(static_cast<long>(printed));
        const std::optional<std::vector<std::uint8_t>> want = entry_bytes(v, src, src_len);
        if (!want) fail("P gave an entry whose packed data are damaged", what);
        const bool packed = v.FileRec.packing.method != CVeskFiles::s_Packing::None;
        if (!packed && entry_copy::bytes_past_end(v, src_len) != 0)
            fail("P wrote a damaged entry without a word", what);
        std::vector<std::uint8_t> got(want->size() + 1);
        const ssize_t len = ::pread(fd, got.data(), got.size(), 0);
        ::close(fd);
        if (len != static_cast<ssize_t>(want->size()) || !std::equal(want->begin(), want->end(), got.begin()))
            fail("P's bytes differ from the entry's", what);
    }
    v.MsgSink = nullptr;
    con::plain::detach_for_test();
}

std::string current_dir() {
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_dir = current_dir();
    make_tree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned choice = data[0];
    const std::uint8_t* arc = data + 1;
    std::size_t arc_len = size - 1;
    const std::uint8_t* img = nullptr;
    std::size_t img_len = 0;
    const bool with_data_file = kRow.data_file != nullptr; // the input holds the data file too
    if (with_data_file) {
        if (size < 3) return 0;
        const std::size_t want = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
        arc = data + 3;
        arc_len = std::min(want, size - 3);
        img = arc + arc_len;
        img_len = size - 3 - arc_len;
    }

    // The archive and, for RollCage, its data file.
    const std::string ext = extension_for(choice);
    std::string base = (choice & 0x40u) ? std::string(120, 'L') + "ong Base" : std::string("Arc");
    const std::string arc_name = ext.empty() ? base : base + "." + ext;
    const fs::path arc_path = tree.arc / arc_name;
    write_bytes(arc_path, arc, arc_len);
    std::set<std::string> arc_files = {arc_name};
    const std::string img_name = base + (ext.size() == 3 && ext[0] == 'I' ? ".IMG" : ".img");
    if (with_data_file) {
        write_bytes(tree.arc / img_name, img, img_len);
        arc_files.insert(img_name);
    }

    // Where extraction writes: E into the current directory, or ED with a relative, absolute or long path.
    const std::string home = tree.out_str;
    std::string dest;
    const char* dest_arg = nullptr;
    std::string run_dir = home;
    switch ((choice >> 4) & 3u) {
    case 0: break;
    case 1:
        run_dir = tree.b.string();
        dest = "out";
        dest_arg = dest.c_str();
        break;
    case 2:
        run_dir = tree.root.string();
        dest = tree.out_str;
        dest_arg = dest.c_str();
        break;
    default:
        run_dir = tree.root.string();
        dest = tree.out_str + "/" + std::string(150, 'D') + "\\Sub Dir";
        dest_arg = dest.c_str();
        break;
    }
    if (::chdir(run_dir.c_str()) != 0) fail("harness: chdir", run_dir);

    auto v = std::make_unique<CVeskFiles>();
    v->MsgMode = CVeskFiles::TEXTLINE;
    const std::string arc_str = arc_path.string();
    const int opened = v->Open(arc_str.c_str());
    if (with_data_file && (choice & 0x80u)) {
        std::error_code ec;
        fs::remove(tree.arc / img_name, ec);
        arc_files.erase(img_name);
    }

    if (opened) {
        const auto& info = v->VeskfInfo;
        if (info.type < 0 || info.type >= CVeskFiles::veskftypes_count) fail("open with an unknown type", "");
        if (info.files_count > info.filesize / 4 + 1)
            fail("more entries than the archive can hold", std::to_string(info.files_count));
        if (info.rec_len != 0 && info.files_count > 0 &&
            static_cast<std::uint64_t>(info.lib_start) +
                    static_cast<std::uint64_t>(info.rec_len) * info.files_count >
                info.filesize)
            fail("a fixed-length directory past the end", std::to_string(info.files_count));

        const std::uint32_t count = std::min(info.files_count, kMaxEntries);

        // A continuation before any entry was read, and a number past the last, change nothing.
        const Seen before = take(*v, 0);
        v->ReadRec(-1);
        if (!(take(*v, 0) == before)) fail("a continuation right after opening changed FileRec", "");
        v->ReadRec(static_cast<long>(info.files_count));
        if (!(take(*v, 0) == before)) fail("a request past the last entry changed FileRec", "");

        // By explicit number, in an order chosen by the input.
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t k = 0; k < count; ++k) order[k] = k;
        std::uint64_t h = fnv(data, size);
        for (std::uint32_t k = count; k > 1; --k) {
            h = h * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(order[k - 1], order[static_cast<std::uint32_t>((h >> 33) % k)]);
        }
        std::vector<Seen> by_number(count);
        for (std::uint32_t n : order) {
            v->ReadRec(static_cast<long>(n));
            by_number[n] = take(*v, n);
        }
        // Twice, in reverse: the same answers.
        for (std::uint32_t k = count; k-- > 0;) {
            const std::uint32_t n = order[k];
            v->ReadRec(static_cast<long>(n));
            if (!(take(*v, n) == by_number[n]))
                fail("reading an entry again gave another answer",
                     describe(n, by_number[n]) + " then " + describe(n, take(*v, n)));
        }

        // By continuation from entry 0, until the first failure.
        if (count > 0) {
            v->ReadRec(0);
            for (std::uint32_t n = 0; n < count; ++n) {
                if (n > 0) {
                    const std::int32_t last = v->rec_num;
                    v->ReadRec(-1);
                    if (v->FileRec.set == 0 && v->rec_num != last)
                        fail("a failed continuation moved rec_num", "");
                }
                const Seen s = take(*v, n);
                if (!(s == by_number[n]))
                    fail("continuation and explicit number disagree",
                         "by number " + describe(n, by_number[n]) + " / by continuation " + describe(n, s));
                if (s.set == 0) break;
                if (v->rec_num != static_cast<std::int32_t>(n))
                    fail("rec_num is not the entry read", describe(n, s));
            }
        }

        // L and P on the same archive object, as the commands for scripts see it.
        const formats::Format* taken = formats::format_of(info.type);
        const bool in_data_file = taken != nullptr && taken->data_file != nullptr;
        check_listing(*v, by_number, arc_str);
        check_print(*v, by_number, arc_str, in_data_file ? img : arc, in_data_file ? img_len : arc_len);

        // Matching, as the commands do it, against patterns with and without stars.
        static constexpr const char* kPatterns[] = {"*", "*.TXT", "A*", "DATA\\*", "**", ""};
        v->FilesToFind = 0;
        for (const char* p : kPatterns) v->FileToFind[static_cast<std::size_t>(v->FilesToFind++)] = p;

        // Extraction of every visited entry, with a byte budget.
        std::uint64_t budget = kInputBudget;
        for (std::uint32_t n = 0; n < count; ++n) {
            v->ReadRec(static_cast<long>(n));
            for (char* c = v->FileRec.name.data(); *c != '\0'; ++c)
                if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
            (void)v->IsThisFileToFind();
            if (v->FileRec.set == 0 && n % 8 != 0) continue; // a few cleared entries go through, as E does
            const std::uint64_t cap = std::min<std::uint64_t>(kEntryCap, budget);
            // A packed entry cut short would not unpack: one too large for the budget is left out.
            if (v->FileRec.packing.method != CVeskFiles::s_Packing::None && v->FileRec.size > cap) continue;
            if (v->FileRec.size > cap) v->FileRec.size = static_cast<std::uint32_t>(cap);
            budget -= v->FileRec.size;
            // A refused or failed entry leaves its output path as it was: no partial file, nothing replaced
            // or removed.
            char joined[2 * CVeskFiles::kNameSize + 2];
            char host[4096];
            const bool named = hostpath::output_name(dest_arg, v->FileRec.name.data(), joined) >= 0 &&
                               hostpath::to_host(joined, host);
            struct stat before {};
            const bool existed = named && ::lstat(host, &before) == 0;
            writes_armed = true;
            const bool claimed = v->Extract(dest_arg);
            writes_armed = false;
            // A damaged entry (past the end of its data) is written at its stored length but never claimed.
            const std::size_t data_len = in_data_file ? img_len : arc_len;
            // (Packed data past the end fail to unpack, or unpack whole before it: never written cut.)
            const bool damaged = v->FileRec.packing.method == CVeskFiles::s_Packing::None &&
                                 entry_copy::bytes_past_end(*v, data_len) != 0;
            if (claimed && damaged) fail("Extract claimed a damaged entry whole", describe(n, take(*v, n)));
            struct stat now {};
            const bool written = named && ::lstat(host, &now) == 0 && S_ISREG(now.st_mode) &&
                                 (!existed || now.st_ino != before.st_ino || now.st_size != before.st_size);
            if (damaged && written) check_extracted(*v, dest_arg, in_data_file ? img : arc, data_len, n);
            if (!claimed && named && !(damaged && written)) {
                struct stat after {};
                const bool exists = ::lstat(host, &after) == 0;
                // Directories that the walk made for the path may stay.
                const bool made_file = exists && !existed && !S_ISDIR(after.st_mode);
                const bool changed =
                    exists && existed && (after.st_size != before.st_size || after.st_ino != before.st_ino);
                if (made_file || changed || (existed && !exists))
                    fail("a failed extraction changed its output path", host);
            }
            // The data lie in the data file only when the archive was taken as a RollCage index.
            if (claimed)
                check_extracted(*v, dest_arg, in_data_file ? img : arc, in_data_file ? img_len : arc_len, n);
            if (!v->veskf.is_open()) fail("the archive is closed after Extract", describe(n, take(*v, n)));
            if (current_dir() != run_dir) fail("Extract left another current directory", current_dir());
        }
        // Reading goes on after extraction (RollCage swaps streams and back).
        if (count > 0) {
            v->ReadRec(0);
            if (!(take(*v, 0) == by_number[0]))
                fail("entry 0 changed after extraction",
                     describe(0, by_number[0]) + " then " + describe(0, take(*v, 0)));
        }
    }
    v.reset();

    check_tree(arc_files);
    empty_out();
    std::error_code ec;
    for (const std::string& f : arc_files) fs::remove(tree.arc / f, ec);
    con::reset();
    if (::chdir(start_dir.c_str()) != 0) fail("harness: chdir back", start_dir);
    return 0;
}
