// RollCage index (idx): nothing but 16-byte entries; the data lie in the img file beside it.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/table.h"
#include "archive/path_split.h"
#include "plan/fields.h"

namespace formats {
namespace {

// Index entry: offset and size in the data file, two words not interpreted. Entries have no names.
constexpr std::uint32_t kEntrySize = CVeskFiles::s_rollRec::kSize; // 16
constexpr std::uint32_t kEntryShift = 4;
static_assert(kEntrySize == 1u << kEntryShift);
constexpr std::size_t kOffsetAt = 0;
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kU1At = 8;
constexpr std::size_t kU2At = 12;

using Path = std::array<char, CVeskFiles::kNameSize>;

// Nothing is read: the whole index is the directory.
void header(CVeskFiles& v) {
    CVeskFiles::s_VeskfInfo& info = v.VeskfInfo;
    info.files_count = info.filesize >> kEntryShift;
    info.lib_start = 0;
    set_fixed_entries(v, v.rollRec, 0);
}

bool entry(CVeskFiles& v, std::uint32_t n) {
    const std::uint8_t* b = v.entry_at;
    CVeskFiles::s_rollRec& r = v.rollRec;
    r.offset = le32(b + kOffsetAt);
    r.size = le32(b + kSizeAt);
    r.u1 = le32(b + kU1At);
    r.u2 = le32(b + kU2At);
    default_name(v, n);
    v.FileRec.offset = r.offset; // in the data file
    v.FileRec.size = r.size;
    return true;
}

// Opened without waiting, so that a FIFO of that name cannot stall detection.
bool is_openable_file(const char* path) {
    const int fd = open_without_waiting(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return ok;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A file in `dir` (which ends with its separator; empty for the current directory) whose name matches `want`
// without regard to case. Fills `found` with its path when there is one.
bool find_ignoring_case(const Path& dir, std::string_view want, Path& found) {
    DIR* listing = ::opendir(dir[0] != '\0' ? dir.data() : ".");
    if (listing == nullptr) return false;
    bool ok = false;
    while (const dirent* e = ::readdir(listing)) {
        if (!same_ignoring_case(e->d_name, want)) continue;
        Path candidate = dir;
        const std::size_t dir_len = std::strlen(candidate.data());
        const std::size_t name_len = std::strlen(e->d_name);
        if (dir_len + name_len >= candidate.size()) continue;
        std::memcpy(candidate.data() + dir_len, e->d_name, name_len + 1);
        if (is_openable_file(candidate.data())) {
            found = candidate;
            ok = true;
            break;
        }
    }
    ::closedir(listing);
    return ok;
}

// The data file: the path as typed with its extension replaced by img, or failing that a file of the same
// directory whose name matches that without regard to case. Fills `found` when one exists.
bool find_data_file(const char* typed, Path& found) {
    Path sibling{};
    const std::size_t len = ::strnlen(typed, sibling.size() - 1);
    std::memcpy(sibling.data(), typed, len);
    const char* dot = std::strrchr(sibling.data(), '.');
    if (dot == nullptr) return false;
    const std::size_t cut = static_cast<std::size_t>(dot - sibling.data()) + 1;
    // "idx" becomes "img": the length does not change, so the name always fits.
    if (cut + 3 >= sibling.size()) return false;
    std::memcpy(sibling.data() + cut, "img", 4);
    if (is_openable_file(sibling.data())) {
        found = sibling;
        return true;
    }
    // The folder with its slash, and the name to look for in it.
    const std::size_t base = paths::last_level_at(sibling.data());
    Path dir{};
    std::memcpy(dir.data(), sibling.data(), base);
    return find_ignoring_case(dir, sibling.data() + base, found);
}

// The extension idx, a size that is a multiple of 16, and the data file beside it, which is recorded for
// extraction. The size is looked at first so that the data file is recorded only for an index that is
// taken; as the last row, a match here is never overridden.
bool detect(CVeskFiles& v, const Head&, int) {
    return extension_is(v, "idx") && v.veskf.size() % kEntrySize == 0 &&
           find_data_file(v.VeskfInfo.filenm.data(), v.VeskfInfo.datafile);
}

// Extraction reads the data file that detection found, or the index's own name with the extension img.
bool data_file(const CVeskFiles& v, Path& path) {
    if (v.VeskfInfo.datafile[0] != '\0') {
        path = v.VeskfInfo.datafile;
        return true;
    }
    const int n = std::snprintf(path.data(), path.size(), "%s%s.img", v.VeskfInfo.filedir.data(),
                                v.VeskfInfo.filename.data());
    return n >= 0 && static_cast<std::size_t>(n) < path.size();
}

// Writing. The index and the data file are written together: the index holds nothing but the entries, the
// data file the entries' data in directory order. u1 and u2 are kept as stored (0 for new entries).
constexpr plan::FieldSpecs kEntryFields = {
    {{.key = "u1", .width = 4, .at = kU1At}, {.key = "u2", .width = 4, .at = kU2At}}};
static_assert(plan::fields_fit(kEntryFields, kEntrySize));

void read_archive(CVeskFiles&, plan::Plan& p) { p.has_directory = false; }

void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
    std::uint8_t b[kEntrySize]{};
    raw_entry(v, n, b);
    plan::read_entry_fields(p, kEntryFields, b, e);
}

std::uint64_t directory_size(const plan::Plan& p) { return p.entries.size() * std::uint64_t{kEntrySize}; }

bool encode(const plan::Plan& p, plan::Out& out) {
    if (!out.at(0)) return false;
    for (const plan::Entry& e : p.entries) {
        std::uint8_t b[kEntrySize];
        plan::put_le32(b + kOffsetAt, e.placed);
        plan::put_le32(b + kSizeAt, e.size);
        plan::write_fields(p.fields_of(e), kEntryFields, b);
        if (!out.put(b, sizeof b)) return false;
    }
    return true;
}

constexpr plan::Rules kWriter = {
    .key = "idx",
    .name_width = 0,
    .nul_in_name = false,
    .max_count = 0xFFFFFFFFu / kEntrySize,
    .min_count = 4, // detection reads 56 bytes of the index
    .header_size = 0,
    .dir_place = plan::DirPlace::Apart,
    .data_place = plan::DataPlace::Anywhere,
    .fields = kEntryFields,
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
};

} // namespace

constexpr Format roll_format = {
    .name = "idx (RollCage)b",
    .title = "RollCage idx/img",
    .recognised = ".idx, a size that is a multiple of 16, the .img beside\nit; beats every other test",
    .extension = "idx",
    .detect = detect,
    .header = header,
    .entry = entry,
    .data_file = data_file,
    .word = "rollcage",
    .writer = &kWriter,
};
static_assert(is_complete(roll_format));

} // namespace formats
