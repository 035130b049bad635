// Format detection: the first 56 bytes, the extension and, for two formats, one more look.
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/format.h"

namespace {

constexpr std::size_t kHeadSize = 56;
constexpr char kWtnSignature[] = "MUDGE4.008/19/2000Copyright by Witan Entertainment B.V."; // 55 characters
static_assert(sizeof kWtnSignature == kHeadSize, "the WTN test compares all 56 bytes, the NUL included");

bool head_is(const std::uint8_t* head, std::size_t at, std::string_view text) {
    return std::memcmp(head + at, text.data(), text.size()) == 0;
}

bool extension_is(const CVeskFiles& v, std::string_view ext) { return v.VeskfInfo.fileextension.data() == ext; }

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

// The RollCage data file: the path as typed with its extension replaced by img, or failing that a file of
// the same directory whose name matches that without regard to case. Fills `found` when one exists.
bool find_roll_data_file(const char* typed, std::array<char, CVeskFiles::kNameSize>& found) {
    std::array<char, CVeskFiles::kNameSize> str{};
    const std::size_t len = ::strnlen(typed, str.size() - 1);
    std::memcpy(str.data(), typed, len);
    const char* dot = std::strrchr(str.data(), '.');
    if (dot == nullptr) return false;
    const std::size_t cut = static_cast<std::size_t>(dot - str.data()) + 1;
    // "idx" becomes "img": the length does not change, so the name always fits.
    if (cut + 3 >= str.size()) return false;
    std::memcpy(str.data() + cut, "img", 4);
    if (is_openable_file(str.data())) {
        found = str;
        return true;
    }
    const char* slash = std::strrchr(str.data(), '/');
    const std::string_view want = slash ? std::string_view(slash + 1) : std::string_view(str.data());
    std::array<char, CVeskFiles::kNameSize> dir{};
    if (slash) std::memcpy(dir.data(), str.data(), static_cast<std::size_t>(slash - str.data()) + 1);
    DIR* d = ::opendir(slash ? dir.data() : ".");
    if (d == nullptr) return false;
    bool ok = false;
    while (const dirent* e = ::readdir(d)) {
        if (!same_ignoring_case(e->d_name, want)) continue;
        std::array<char, CVeskFiles::kNameSize> cand = dir;
        const std::size_t dl = std::strlen(cand.data());
        const std::size_t nl = std::strlen(e->d_name);
        if (dl + nl >= cand.size()) continue;
        std::memcpy(cand.data() + dl, e->d_name, nl + 1);
        if (is_openable_file(cand.data())) {
            found = cand;
            ok = true;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

} // namespace

int CVeskFiles::GetFileType() {
    int type = veskftype_unknown;
    if (!veskf) return veskftype_unknown;
    if (!veskf.seek(0)) {
        Msg("Error seeking to head !\n");
        VeskfInfo.type = veskftype_unknown;
        return veskftype_unknown;
    }
    std::uint8_t head[kHeadSize];
    if (!veskf.read_exact(head, kHeadSize)) {
        Msg("Error reading head !\n");
        VeskfInfo.type = veskftype_unknown;
        return veskftype_unknown;
    }

    // Every test runs and the last that matches decides: extension tests override earlier signatures,
    // later signatures override the extension.
    if (head[0] == 0 && head[1] == 0 && head_is(head, 2, "SQUARESOFT")) type = veskftype_lgp;
    if (head_is(head, 0, "PACK")) type = veskftype_pak;
    if (head_is(head, 0, "WAD2")) type = veskftype_wad2;
    if (head_is(head, 0, "IWAD")) type = veskftype_iwad;
    if (head_is(head, 0, "PWAD")) type = veskftype_pwad;
    if (head_is(head, 0, "KenSilverman")) type = veskftype_grp;
    if (extension_is(*this, "lbx")) type = veskftype_lbx;
    if (extension_is(*this, "vol")) type = veskftype_vol;
    if (std::memcmp(head, kWtnSignature, kHeadSize) == 0) type = veskftype_wtn;
    if (type == veskftype_unknown && extension_is(*this, "pak")) {
        // A Dune 2 directory ends with a zero word just before the first stored file.
        std::uint32_t first = formats::le32(head);
        std::uint32_t ul = first;
        if (first >= 4 && veskf.seek(first - 4) && formats::read_le32(veskf, ul) && ul == 0) type = veskftype_dune2;
    }
    if (head_is(head, 0, std::string_view("MH3 V1.0 \0", 10))) type = veskftype_moor3;
    if (head_is(head, 0, std::string_view("Sr\x1a\x1b\0", 5)) && head_is(head, 8, std::string_view("PACK\0", 5)))
        type = veskftype_swine;
    // The size is looked at first so that the data file is recorded only for an index that is taken.
    if (extension_is(*this, "idx") && veskf.size() % 16 == 0 &&
        find_roll_data_file(VeskfInfo.filenm.data(), VeskfInfo.datafile))
        type = veskftype_roll;

    VeskfInfo.type = static_cast<std::int16_t>(type);
    return type;
}
