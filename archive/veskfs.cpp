// The archive object: construction, opening with the path split, closing.
#include "archive/veskfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "console/console.h"

CVeskFiles veskf;

namespace {

constexpr const char* kTypeNames[CVeskFiles::veskftypes_count] = {
    "LGP (FF7)",     "PAK (Quake)",      "WAD2 (id)b",    "IWAD (id)a",       "PWAD (id)a",
    "GRP (Duke3D)a", "LBX (Gainax)",     "VOL (Megatech)", "WTN (Moorhuhn2)b", "PAK (Dune 2)b",
    "DAT (Moorhuhn3)b", "swn (Swine)a", "idx (RollCage)b",
};

template <std::size_t N> void copy_range(std::array<char, N>& dst, const char* src, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to && n < N - 1; ++i) dst[n++] = src[i];
    dst[n] = '\0';
}

template <std::size_t N> void lower_in_place(std::array<char, N>& s) {
    for (char& c : s) {
        if (c == '\0') break;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

} // namespace

CVeskFiles::CVeskFiles() {
    for (int k = 0; k < veskftypes_count; ++k) std::snprintf(FileTypeName[k].data(), FileTypeName[k].size(), "%s", kTypeNames[k]);
    VeskfInfo = s_VeskfInfo{};
    VeskfInfo.type = veskftype_unknown;
    recpos = 0;
    rec_num = -1;
    FileRec = s_FileRec{};
    recpos_set = 0;
    FilesToFind = 0;
}

CVeskFiles::~CVeskFiles() { Close(); }

void CVeskFiles::Close() { veskf.close(); }

bool CVeskFiles::IsArchiveFile(const struct stat& st) const {
    if (veskf.is_file(st)) return true;
    const char* data = VeskfInfo.datafile.data();
    struct stat d {};
    return data[0] != '\0' && ::stat(data, &d) == 0 && d.st_dev == st.st_dev && d.st_ino == st.st_ino;
}

int CVeskFiles::Open(const char* VeskFileName) {
    if (veskf) Close();
    const std::size_t len = std::strlen(VeskFileName);
    if (len >= static_cast<std::size_t>(kNameSize)) {
        Msg("Open: filename too long");
        return 0;
    }
    if (!veskf.open(VeskFileName)) {
        Msg("Open: could not open file");
        return 0;
    }
    VeskfInfo = s_VeskfInfo{};
    recpos = 0;
    rec_num = -1;
    recpos_set = 0;
    const std::uint64_t size = veskf.size();
    // Offsets in every format are 32-bit; a larger file is seen through its first 4 GiB - 1 bytes.
    VeskfInfo.filesize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    copy_range(VeskfInfo.filenm, VeskFileName, 0, len);

    // Scan back to the last separator; the first dot met on the way starts the extension.
    long s = -1;
    long d = -1;
    for (long i = static_cast<long>(len) - 1; i >= 0; --i) {
        const char c = VeskFileName[i];
        if (c == '\\' || c == '/') {
            s = i;
            break;
        }
        if (c == '.' && d < 0) d = i;
    }
    if (d < 0) {
        VeskfInfo.fileextension[0] = '\0';
        d = static_cast<long>(len);
    } else {
        copy_range(VeskfInfo.fileextension, VeskFileName, static_cast<std::size_t>(d + 1), len);
    }
    copy_range(VeskfInfo.filedir, VeskFileName, 0, static_cast<std::size_t>(s + 1));
    copy_range(VeskfInfo.filename, VeskFileName, static_cast<std::size_t>(s + 1), static_cast<std::size_t>(d));
    lower_in_place(VeskfInfo.filename);
    lower_in_place(VeskfInfo.fileextension);

    GetFileType();
    GetFileMainInfo(static_cast<veskftypes>(VeskfInfo.type));
    if (VeskfInfo.type == veskftype_unknown || VeskfInfo.set == 0) return 0;
    return 1;
}

void CVeskFiles::Msg(const char* mmsg) {
    VESKFS_ASSERT(MsgMode < 3, 824);
    if (MsgMode == NOMESSAGES) return;
    con::gotoxy(1, MsgMode == SAMELINE ? con::wherey() : con::kRows);
    // The text, then blanks up to column 79; a longer text gets (length - 79) blanks, as a negative
    // field width left-aligns.
    const std::size_t len = std::strlen(mmsg);
    con::write(mmsg, len);
    const std::size_t pad = len <= 79 ? 79 - len : len - 79;
    static constexpr char kBlanks[] =
        "                                                                                ";
    for (std::size_t left = pad; left > 0;) {
        const std::size_t n = left < sizeof kBlanks - 1 ? left : sizeof kBlanks - 1;
        con::write(kBlanks, n);
        left -= n;
    }
}

void veskfs_assert_fail(const char* expr, int line) {
    con::printf("Assertion failed: %s, file %s, line %d\n", expr, "VESKFS", line);
    con::finish();
    std::abort();
}
