// libFuzzer harness for the edits: an archive of a format that the program writes, taken from the input or
// built by B from entries the input gives, then a short run of R, A, D and N decoded from the rest of the
// input, each through the command words' own code (in-process, on files in a private directory). After each
// edit:
//   - a refused one leaves the archive (and a RollCage data file) byte for byte as it was;
//   - an accepted one leaves an archive of the same format whose listing is the one before with the edit
//     made to it: the changed entries hold their new names and bytes, every other one keeps its own;
//   - either way nothing else stands beside the archive (no temporary left).
//
// Input layout:
//   byte 0      bits 0-4 the format's number (its row of the table, modulo), bit 7: build it with B
//   take:       bytes 1-2 the archive's length L (little-endian), then L bytes (RollCage: the index's
//               length in two bytes, the index, then the data file), then the edits
//   build:      byte 1 the number of entries (modulo 8), then each entry's name and bytes, then the edits
//   an edit:    a byte whose bits 0-1 pick R, A, D or N, then its operands, each decoded by the readers
//               below from the bytes that follow (zeros once the input ends)
#include <algorithm>
#include <array>
#include <cerrno>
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
#include "plan/plan.h"
#include "tests/fixtures/formats.h"
#include "writer/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxEntries = 200; // larger directories are not edited (the checks read every entry)
constexpr int kMaxEdits = 6;
constexpr std::size_t kMaxInput = std::size_t{1} << 18;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** tovrak edit fuzz invariant broken: %s\n    %s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// The private tree: root/arc holds the archive (and its data file) alone, root/in the files that R and A
// read, root/b the directory B packs.
struct Tree {
    fs::path root, arc, in, b;
} tree;

std::string start_dir;

std::string slurp(const fs::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    std::array<char, 65536> buf{};
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
        out.append(buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

void put(const fs::path& p, std::string_view bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("harness: cannot write", p.string() + ": " + std::strerror(errno));
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("harness: short write", p.string());
    ::close(fd);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
    return names;
}

void empty(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

// Bytes of the input, read from the front; zeros once it ends.
class Reader {
public:
    Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t byte() { return at_ < n_ ? d_[at_++] : 0; }
    bool more() const { return at_ < n_; }
    // A length: one byte below 0x80, else fifteen bits in two.
    std::size_t length() {
        const std::size_t b = byte();
        return b < 0x80 ? b : ((b & 0x7F) << 8) | byte();
    }
    // n bytes: those the input holds, then a pattern.
    std::string bytes(std::size_t n) {
        std::string out;
        out.reserve(n);
        const std::size_t take = std::min(n, n_ - at_);
        out.append(reinterpret_cast<const char*>(d_ + at_), take);
        at_ += take;
        for (std::size_t k = out.size(); k < n; ++k) out.push_back(static_cast<char>(k * 7 + 1));
        return out;
    }
    // Up to n bytes: only those the input holds.
    std::string_view take(std::size_t n) {
        const std::size_t got = std::min(n, n_ - at_);
        const std::string_view r(reinterpret_cast<const char*>(d_ + at_), got);
        at_ += got;
        return r;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// One entry as L lists it and P gives it.
struct Listed {
    std::string name; // as L prints it
    std::string bytes;
    bool operator==(const Listed&) const = default;
};

struct Listing {
    bool opened = false;
    int type = -1;
    std::uint32_t count = 0;
    bool whole = false; // L and P read every entry without a report
    std::vector<Listed> entries;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    return f;
}

// The archive as the commands for scripts see it: L's lines, and P's bytes of each entry by its number.
Listing list_archive(const std::string& path) {
    Listing l;
    static CVeskFiles v;
    v.MsgMode = CVeskFiles::TEXTLINE;
    v.StoredNames = true; // as L opens it: GRP's stored names
    v.CountWhileReading = true;
    if (v.Open(path.c_str()) == 0) {
        v.Close();
        return l;
    }
    l.opened = true;
    l.type = v.VeskfInfo.type;
    l.count = v.VeskfInfo.files_count;
    if (v.VeskfInfo.files_count > kMaxEntries) {
        v.Close();
        return l;
    }
    std::string out, err;
    con::plain::attach_for_test(&out, &err);
    v.MsgSink = CVeskFiles::DropMessage;
    l.whole = plain_commands::list(v, path.c_str(), {}) == plain_commands::kOk && err.empty();
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::vector<std::string> f = split(out.substr(at, end - at));
        at = end + 1;
        if (f.size() != 4) fail("an L line without its four fields", out);
        if (std::to_string(l.entries.size() + 1) != f[0]) l.whole = false; // a gap in the numbers
        const int fd = ::memfd_create("tovrak-fuzz-edit", MFD_CLOEXEC);
        if (fd < 0) fail("harness: memfd_create", std::strerror(errno));
        const std::string what = "#" + f[0];
        if (plain_commands::print(v, path.c_str(), what.c_str(), fd) != plain_commands::kOk) l.whole = false;
        // An entry larger than any input is no entry that the archive holds whole.
        std::uint64_t listed_size = std::strtoull(f[2].c_str(), nullptr, 10);
        if (listed_size > kMaxInput) {
            l.whole = false;
            listed_size = 0;
        }
        std::string bytes(static_cast<std::size_t>(listed_size), '\0');
        if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) l.whole = false;
        ::close(fd);
        l.entries.push_back({f[3], std::move(bytes)});
    }
    if (l.entries.size() != v.VeskfInfo.files_count) l.whole = false;
    con::plain::detach_for_test();
    v.MsgSink = nullptr;
    v.Close();
    return l;
}

// What the harness expects an edit to do: refused, or accepted with this listing after it.
struct Expect {
    bool refused = false; // it must be refused
    bool known = true;    // when accepted: `after` is the listing (else only its format is checked)
    std::vector<Listed> after;
    std::vector<bool> name_known; // per entry of `after`: its printed name is known
};

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

bool ascii_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// '#' and digits: the entry that number names (0 and numbers past the last name none).
bool number_of(const std::string& s, std::uint64_t& n) {
    if (s.size() < 2 || s[0] != '#') return false;
    n = 0;
    for (std::size_t k = 1; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        if (n <= 0xFFFFFFFFull) n = n * 10 + static_cast<std::uint64_t>(s[k] - '0');
    }
    return true;
}

// An ENTRY operand and the entries the harness expects it to name.
struct Selector {
    std::string text;
    bool star = false; // a pattern with a star: D takes it, R and N refuse it
    bool known = true; // the harness can tell what it names
    std::vector<std::size_t> names;
};

// Names longer than a stored name's field are matched in pieces; the harness leaves them to the reading.
constexpr std::size_t kShortName = CVeskFiles::kNameSize - 1;

Selector select(Reader& in, const std::vector<Listed>& cur) {
    Selector s;
    const std::size_t n = cur.size();
    const std::uint8_t mode = in.byte();
    const std::uint8_t pick = in.byte();
    const std::size_t k = n == 0 ? 0 : pick % n;
    switch (mode % 8) {
    case 0:
    case 1:
    case 2: {
        const std::uint64_t number = in.byte() % (n + 2);
        s.text = "#" + std::to_string(number);
        break;
    }
    case 3:
    case 4: s.text = n == 0 ? std::string("X") : cur[k].name; break;
    case 5:
        s.text = n == 0 ? std::string() : cur[k].name.substr(0, in.byte() % (cur[k].name.size() + 1));
        s.text += "*";
        break;
    case 6: {
        const std::string name = n == 0 ? std::string() : cur[k].name;
        const std::size_t cut = in.byte() % (name.size() + 1);
        s.text = "*" + name.substr(name.size() - cut);
        break;
    }
    default: {
        static constexpr char kChars[] = "#0123456789*?ABCDEabcde.\\/ -_~X";
        const std::size_t len = in.byte() % 10;
        for (std::size_t j = 0; j < len; ++j) s.text.push_back(kChars[in.byte() % (sizeof kChars - 1)]);
        break;
    }
    }
    std::uint64_t number = 0;
    if (number_of(s.text, number)) {
        if (number >= 1 && number <= n) s.names.push_back(static_cast<std::size_t>(number - 1));
        return s;
    }
    const std::size_t stars = static_cast<std::size_t>(std::count(s.text.begin(), s.text.end(), '*'));
    s.star = stars > 0;
    // What a pattern names is settled by the matching: the harness knows plain names, a lone star, and one
    // star at either end, over ASCII names that fit the field.
    const bool lead = s.star && s.text.front() == '*', trail = s.star && s.text.back() == '*';
    if (s.text.empty() || s.text.size() > kShortName || !ascii_text(s.text) || stars > 1 ||
        (s.star && !lead && !trail)) {
        s.known = false;
        return s;
    }
    const std::string_view bare =
        std::string_view(s.text).substr(lead ? 1 : 0, s.text.size() - (s.star ? 1 : 0));
    for (std::size_t j = 0; j < n; ++j) {
        const std::string& name = cur[j].name;
        if (name.size() > kShortName) {
            s.known = false;
            return s;
        }
        const bool match =
            !s.star ? same_folded(name, bare)
            : lead  ? name.size() >= bare.size() &&
                         same_folded(std::string_view(name).substr(name.size() - bare.size()), bare)
                   : name.size() >= bare.size() &&
                         same_folded(std::string_view(name).substr(0, bare.size()), bare);
        if (match) s.names.push_back(j);
    }
    return s;
}

// A new name: printable text, an entry's own name, "-", a long one, or raw bytes. `known`: L prints it as
// typed.
std::string new_name(Reader& in, const std::vector<Listed>& cur, bool& known) {
    const std::uint8_t mode = in.byte();
    std::string name;
    switch (mode % 6) {
    case 0:
    case 1: {
        static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcxyz0123456789._-\\/ #*";
        const std::size_t len = in.byte() % 14;
        for (std::size_t j = 0; j < len; ++j) name.push_back(kChars[in.byte() % (sizeof kChars - 1)]);
        break;
    }
    case 2: name = cur.empty() ? std::string("A") : cur[in.byte() % cur.size()].name; break;
    case 3: name = "-"; break;
    case 4:
        name = std::string(in.byte() + 1u + (mode & 0x80 ? 200u : 0u), static_cast<char>('A' + mode % 26));
        break;
    default: name = in.bytes(in.byte() % 16); break;
    }
    name.erase(std::remove(name.begin(), name.end(), '\0'), name.end()); // a command word holds no zero byte
    // Spaces at the end of a full fixed field read as its padding (LBX): such a name is the reading's.
    known = !name.empty() && ascii_text(name) && name.back() != ' ';
    return name;
}

// Where R and A take bytes from: a file of the input's bytes, standard input as that file or as a pipe, or
// a path that gives none.
enum class Source { File, StdinFile, StdinPipe, Missing, Directory };

struct Bytes {
    std::string path; // the operand
    std::string bytes;
    Source source = Source::File;
    bool readable() const { return source != Source::Missing && source != Source::Directory; }
};

Bytes new_bytes(Reader& in, int& files, bool& stdin_taken) {
    Bytes b;
    const std::uint8_t mode = in.byte();
    b.bytes = in.bytes(in.length());
    switch (mode % 16) {
    case 0: b.source = Source::StdinFile; break;
    case 1: b.source = Source::StdinPipe; break;
    case 2: b.source = Source::Missing; break;
    case 3: b.source = Source::Directory; break;
    default: break;
    }
    if (b.source == Source::StdinFile || b.source == Source::StdinPipe) {
        if (!stdin_taken) {
            stdin_taken = true;
            b.path = "-";
            return b;
        }
        b.source = Source::File; // one entry's bytes at most come from standard input
    }
    const fs::path p = tree.in / ("f" + std::to_string(files++));
    if (b.source == Source::Directory)
        fs::create_directory(p);
    else if (b.source != Source::Missing)
        put(p, b.bytes);
    b.path = p.string();
    return b;
}

// Standard input for one command: a file or a pipe holding the bytes, put back afterwards.
class Stdin {
public:
    explicit Stdin(const Bytes* b) {
        if (b == nullptr) return;
        saved_ = ::dup(0);
        int fd = -1;
        if (b->source == Source::StdinPipe) {
            int p[2];
            if (::pipe(p) != 0) fail("harness: pipe", std::strerror(errno));
            ::fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
            if (!b->bytes.empty() &&
                ::write(p[1], b->bytes.data(), b->bytes.size()) != static_cast<ssize_t>(b->bytes.size()))
                fail("harness: the pipe does not take the bytes", std::to_string(b->bytes.size()));
            ::close(p[1]);
            fd = p[0];
        } else {
            const fs::path p = tree.in / "stdin";
            put(p, b->bytes);
            fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0 || ::dup2(fd, 0) < 0) fail("harness: standard input", std::strerror(errno));
        ::close(fd);
    }
    ~Stdin() {
        if (saved_ < 0) return;
        ::dup2(saved_, 0);
        ::close(saved_);
    }
    Stdin(const Stdin&) = delete;
    Stdin& operator=(const Stdin&) = delete;

private:
    int saved_ = -1;
};

// The run of a native word through its row, as the program dispatches it: words[2] is the word.
int run_words(std::vector<std::string> words, std::string& err) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    con::plain::attach_for_test(nullptr, &err);
    const int code =
        run_plain(*find_command(words[2], CommandFamily::Plain), static_cast<int>(words.size()), argv.data());
    con::plain::detach_for_test();
    veskf.Close();
    veskf.MsgSink = nullptr;
    con::reset();
    return code;
}

std::string words_text(const std::vector<std::string>& words) {
    std::string t;
    for (const std::string& w : words) t += "[" + w + "] ";
    return t;
}

std::string show(const std::vector<Listed>& l) {
    std::string t;
    for (std::size_t k = 0; k < l.size(); ++k)
        t += "\n      #" + std::to_string(k + 1) + " [" + l[k].name + "] " +
             std::to_string(l[k].bytes.size()) + " bytes";
    return t;
}

struct Archive {
    const formats::Format* format = nullptr;
    std::string path;      // the archive
    std::string data_path; // RollCage's data file, or empty
    std::set<std::string> files;
};

// Builds the archive with B from a directory of entries the input gives, through a manifest of the
// format's word.
bool build(Reader& in, const Archive& a) {
    const std::size_t count = in.byte() % 8;
    std::string manifest = std::string("format\t") + a.format->word + "\n";
    const bool named = a.format->writer->name_width != 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::string name;
        static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";
        const std::size_t len = 1 + in.byte() % 8;
        for (std::size_t j = 0; j < len; ++j) name.push_back(kChars[in.byte() % (sizeof kChars - 1)]);
        const std::string file = "e" + std::to_string(k);
        put(tree.b / file, in.bytes(in.length() % 4096));
        manifest += (named ? name : std::string()) + "\t" + file + "\n";
    }
    put(tree.b / "manifest.tsv", manifest);
    std::string err;
    return run_words({"tovrak", a.path, "B", (tree.b / "manifest.tsv").string()}, err) == plain_commands::kOk;
}

// The edit the input gives next, as command words, with what it must do to the listing `cur`.
struct Edit {
    std::vector<std::string> words;
    std::vector<Bytes> bytes;
    Expect expect;
};

Edit decode(Reader& in, const Archive& a, const std::vector<Listed>& cur, int& files) {
    Edit e;
    const bool named = a.format->writer->name_width != 0;
    const std::uint8_t op = in.byte();
    e.words = {"tovrak", a.path};
    e.expect.after = cur;
    e.expect.name_known.assign(cur.size(), true);
    bool stdin_taken = false;
    auto one_entry = [&](const Selector& s) {
        e.words.push_back(s.text);
        if (s.star || (s.known && s.names.size() != 1)) e.expect.refused = true;
        if (!s.known) e.expect.known = false;
        return s.known && s.names.size() == 1 ? s.names.front() : 0;
    };
    switch (op % 4) {
    case 0: {
        e.words.push_back("R");
        const std::size_t i = one_entry(select(in, cur));
        e.bytes.push_back(new_bytes(in, files, stdin_taken));
        e.words.push_back(e.bytes.back().path);
        if (!e.bytes.back().readable()) e.expect.refused = true;
        if (!e.expect.refused && e.expect.known) e.expect.after[i].bytes = e.bytes.back().bytes;
        break;
    }
    case 1: {
        e.words.push_back("A");
        std::size_t at = cur.size();
        if (op & 0x10) {
            const std::size_t after = in.byte() % (cur.size() + 2);
            e.words.push_back("#" + std::to_string(after));
            if (after > cur.size()) e.expect.refused = true;
            at = std::min(after, cur.size());
        }
        const std::size_t pairs = 1 + (op >> 5) % 3;
        std::vector<Listed> added;
        std::vector<bool> known;
        for (std::size_t k = 0; k < pairs; ++k) {
            bool name_known = false;
            std::string name = new_name(in, cur, name_known);
            if (!named) {
                if (name != "-") e.expect.refused = true;
                name_known = false;
            }
            e.words.push_back(name);
            e.bytes.push_back(new_bytes(in, files, stdin_taken));
            e.words.push_back(e.bytes.back().path);
            if (!e.bytes.back().readable()) e.expect.refused = true;
            added.push_back({name, e.bytes.back().bytes});
            known.push_back(name_known);
        }
        e.expect.after.insert(e.expect.after.begin() + static_cast<std::ptrdiff_t>(at), added.begin(),
                              added.end());
        e.expect.name_known.insert(e.expect.name_known.begin() + static_cast<std::ptrdiff_t>(at),
                                   known.begin(), known.end());
        break;
    }
    case 2: {
        e.words.push_back("D");
        std::set<std::size_t> gone;
        const std::size_t count = 1 + (op >> 2) % 3;
        for (std::size_t k = 0; k < count; ++k) {
            const Selector s = select(in, cur);
            e.words.push_back(s.text);
            if (!s.known) e.expect.known = false;
            if (s.known && s.names.empty()) e.expect.refused = true;
            gone.insert(s.names.begin(), s.names.end());
        }
        for (auto g = gone.rbegin(); g != gone.rend(); ++g) {
            e.expect.after.erase(e.expect.after.begin() + static_cast<std::ptrdiff_t>(*g));
            e.expect.name_known.erase(e.expect.name_known.begin() + static_cast<std::ptrdiff_t>(*g));
        }
        break;
    }
    default: {
        e.words.push_back("N");
        const std::size_t i = one_entry(select(in, cur));
        bool name_known = false;
        const std::string name = new_name(in, cur, name_known);
        e.words.push_back(name);
        if (!named) e.expect.refused = true;
        if (!e.expect.refused && e.expect.known) {
            e.expect.after[i].name = name;
            e.expect.name_known[i] = name_known;
        }
        break;
    }
    }
    // Entries without stored names are listed by number: their names follow from their places.
    if (!named) e.expect.name_known.assign(e.expect.after.size(), false);
    return e;
}

// An entry without a stored name is listed by its number (GRP's empty names): such names follow the place.
bool numbered(std::string_view name) {
    constexpr std::string_view kNumbered = "x\\file";
    return name.size() > kNumbered.size() && name.substr(0, kNumbered.size()) == kNumbered &&
           std::all_of(name.begin() + kNumbered.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool same_name(std::string_view got, std::string_view want) {
    return got == want || (numbered(got) && numbered(want));
}

// Whether detection may read an edited archive of this format as another (the fixture rows say why).
bool detected_otherwise(const formats::Format* f) {
    static const std::vector<fixtures::FormatRow> kept =
        fixtures::rows_for(fixtures::Sweep::edit_keeps_format);
    return std::none_of(kept.begin(), kept.end(),
                        [f](const fixtures::FormatRow& r) { return formats::format_of(r.type) == f; });
}

void check_beside(const Archive& a, const std::string& what) {
    const std::set<std::string> there = names_in(tree.arc);
    if (there != a.files) {
        std::string d;
        for (const std::string& n : there) d += " [" + n + "]";
        fail("something stands beside the archive after an edit", what + ":" + d);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    start_dir = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    char tmpl[] = "/dev/shm/tovrak-fuzz-edit-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
        std::snprintf(tmpl, sizeof tmpl, "%s", "/tmp/tovrak-fuzz-edit-XXXXXX");
        made = ::mkdtemp(tmpl);
    }
    if (made == nullptr) fail("harness: no private directory", std::strerror(errno));
    tree.root = made;
    tree.arc = tree.root / "arc";
    tree.in = tree.root / "in";
    tree.b = tree.root / "b";
    for (const fs::path& d : {tree.arc, tree.in, tree.b}) fs::create_directories(d);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(tree.root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    Reader in(data, size);
    const std::uint8_t choice = in.byte();
    Archive a;
    a.format = formats::kFormats[(choice & 0x1Fu) % formats::kFormats.size()];
    if (a.format->writer == nullptr) return 0;
    const std::string base = "x." + std::string(a.format->extension);
    a.path = (tree.arc / base).string();
    a.files = {base};
    if (a.format->data_file != nullptr) {
        a.data_path = (tree.arc / "x.img").string();
        a.files.insert("x.img");
    }
    if (choice & 0x80u) {
        if (!build(in, a)) {
            empty(tree.arc);
            empty(tree.b);
            return 0;
        }
    } else {
        const std::size_t length = in.byte() | static_cast<std::size_t>(in.byte()) << 8;
        const std::string_view bytes = in.take(length);
        if (a.data_path.empty()) {
            put(a.path, bytes);
        } else {
            Reader parts(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            const std::size_t index = parts.byte() | static_cast<std::size_t>(parts.byte()) << 8;
            put(a.path, parts.take(index));
            put(a.data_path, parts.take(bytes.size()));
        }
    }
    Listing now = list_archive(a.path);
    if (!now.opened || formats::format_of(now.type) != a.format || now.count > kMaxEntries) {
        empty(tree.arc);
        empty(tree.b);
        return 0;
    }
    int files = 0;
    for (int k = 0; k < kMaxEdits && in.more(); ++k) {
        Edit e = decode(in, a, now.entries, files);
        const std::string was = slurp(a.path);
        const std::string data_was = a.data_path.empty() ? std::string() : slurp(a.data_path);
        const Bytes* from_stdin = nullptr;
        for (const Bytes& b : e.bytes)
            if (b.path == "-") from_stdin = &b;
        // FUZZ_EDIT_TRACE=DIR keeps the archive before each edit there, and names the edits, to replay one.
        if (const char* trace = std::getenv("FUZZ_EDIT_TRACE")) {
            put(fs::path(trace) / ("before-" + std::to_string(k)), was);
            std::fprintf(stderr, "edit %d: %s\n", k, words_text(e.words).c_str());
            for (std::size_t j = 0; j < e.bytes.size(); ++j)
                put(fs::path(trace) / ("bytes-" + std::to_string(k) + "-" + std::to_string(j)),
                    e.bytes[j].bytes);
        }
        std::string err;
        int code = 0;
        {
            const Stdin redirected(from_stdin);
            code = run_words(e.words, err);
        }
        const std::string what = words_text(e.words) + "-> " + std::to_string(code) + " " + err;
        check_beside(a, what);
        if (code != plain_commands::kOk) {
            if (code != plain_commands::kFailed && code != plain_commands::kUsage)
                fail("an edit ended with another exit code", what);
            if (err.empty()) fail("an edit was refused without a word", what);
            if (slurp(a.path) != was) fail("a refused edit changed the archive", what);
            if (!a.data_path.empty() && slurp(a.data_path) != data_was)
                fail("a refused edit changed the data file", what);
            continue;
        }
        if (!err.empty()) fail("an edit that succeeded reported", what);
        if (e.expect.refused) fail("an edit that must be refused was made", what + show(now.entries));
        const Listing after = list_archive(a.path);
        if (!after.opened || formats::format_of(after.type) != a.format) {
            if (detected_otherwise(a.format)) break;
            fail(after.opened ? "the edited archive is of another format"
                              : "the edited archive does not open",
                 what + ": " + std::to_string(after.type));
        }
        if (after.count > kMaxEntries) break;
        if (!after.whole && now.whole)
            fail("the edited archive does not read whole", what + show(after.entries));
        if (now.whole && e.expect.known) {
            const std::vector<Listed>& want = e.expect.after;
            if (after.entries.size() != want.size())
                fail("the edited archive holds another number of entries",
                     what + "\n    want:" + show(want) + "\n    got:" + show(after.entries));
            for (std::size_t i = 0; i < want.size(); ++i) {
                if (e.expect.name_known[i] && !same_name(after.entries[i].name, want[i].name))
                    fail("an entry has another name", what + "#" + std::to_string(i + 1) + "\n    want:" +
                                                          show(want) + "\n    got:" + show(after.entries));
                if (after.entries[i].bytes != want[i].bytes)
                    fail("an entry holds other bytes", what + "#" + std::to_string(i + 1) + "\n    want:" +
                                                           show(want) + "\n    got:" + show(after.entries));
            }
        }
        now = after;
    }
    empty(tree.arc);
    empty(tree.in);
    empty(tree.b);
    if (::chdir(start_dir.c_str()) != 0) fail("harness: chdir back", start_dir);
    return 0;
}
