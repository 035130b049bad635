// The archive object: construction, opening with the path split, closing.
#include "archive/veskfs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "archive/formats/table.h"
#include "console/console.h"

CVeskFiles veskf;

namespace {

template <std::size_t N>
void copy_range(std::array<char, N>& dst, const char* src, std::size_t from, std::size_t to) {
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
    for (int k = 0; k < veskftypes_count; ++k)
        std::snprintf(FileTypeName[k].data(), FileTypeName[k].size(), "%s", formats::kFormats[k]->name);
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
    Fault = s_Fault{};
    if (len >= static_cast<std::size_t>(kNameSize)) {
        Fail(s_Fault::PathTooLong, "Open: filename too long", 0, ENAMETOOLONG);
        return 0;
    }
    if (!veskf.open(VeskFileName)) {
        const int err = veskf.open_error() != 0 ? veskf.open_error() : EIO;
        if (veskf.copy_failed()) {
            // A pipe that could not be held for reading: say what failed, not that the file is missing.
            char text[kNameSize + 64];
            std::snprintf(text, sizeof text, "Open: could not hold the piped archive in %.*s: %s",
                          kNameSize - 1, ArchiveStream::temporary_directory(), std::strerror(err));
            Fail(s_Fault::PipeNotHeld, text, 0, err);
        } else {
            Fail(s_Fault::CannotOpen, "Open: could not open file", 0, err);
        }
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
    long separator = -1;
    long dot = -1;
    for (long i = static_cast<long>(len) - 1; i >= 0; --i) {
        const char c = VeskFileName[i];
        if (c == '\\' || c == '/') {
            separator = i;
            break;
        }
        if (c == '.' && dot < 0) dot = i;
    }
    if (dot < 0) {
        VeskfInfo.fileextension[0] = '\0';
        dot = static_cast<long>(len);
    } else {
        copy_range(VeskfInfo.fileextension, VeskFileName, static_cast<std::size_t>(dot + 1), len);
    }
    const auto name_at = static_cast<std::size_t>(separator + 1);
    copy_range(VeskfInfo.filedir, VeskFileName, 0, name_at);
    copy_range(VeskfInfo.filename, VeskFileName, name_at, static_cast<std::size_t>(dot));
    lower_in_place(VeskfInfo.filename);
    lower_in_place(VeskfInfo.fileextension);

    GetFileType();
    GetFileMainInfo(static_cast<veskftypes>(VeskfInfo.type));
    if (VeskfInfo.type == veskftype_unknown || VeskfInfo.set == 0) return 0;
    return 1;
}

void CVeskFiles::Msg(const char* mmsg) { Msg(mmsg, {}); }

void CVeskFiles::Fail(s_Fault::Kind kind, const char* mmsg, std::uint32_t entry, int error) {
    Fault = s_Fault{kind, error, entry};
    Msg(mmsg);
}

const char* CVeskFiles::FaultReason() const {
    std::array<char, 96>& text = FaultText;
    switch (Fault.kind) {
    case s_Fault::None: return "";
    case s_Fault::DirectoryCut:
        std::snprintf(text.data(), text.size(), "directory holds %lu of %lu entries",
                      static_cast<unsigned long>(VeskfInfo.files_count),
                      static_cast<unsigned long>(Fault.entry));
        return text.data();
    case s_Fault::EntryOutside: return "it would end past the end of the archive";
    case s_Fault::HeadUnreadable:
        if (Fault.error == 0) return "the archive is shorter than its head";
        break;
    case s_Fault::EntryUnreadable:
        if (Fault.error == 0) return "the archive ends inside it";
        break;
    case s_Fault::OutputRefused:
        if (Fault.error == 0) return "its output name is refused";
        break;
    case s_Fault::EntryDamaged: return "it runs past the end of the archive";
    default: break;
    }
    return std::strerror(Fault.error != 0 ? Fault.error : EIO);
}

void CVeskFiles::Msg(const char* mmsg, std::span<const TypedSpan> typed) {
    VESKFS_ASSERT(MsgMode < 3, 824); // 824: the report's fixed number, not a line here
    if (MsgMode == NOMESSAGES) return;
    if (MsgSink != nullptr) {
        MsgSink(mmsg);
        return;
    }
    con::gotoxy(1, MsgMode == SAMELINE ? con::wherey() : con::kRows);
    const std::string_view text(mmsg);
    std::size_t len = 0; // in cells: a typed character is one however many bytes it has
    std::size_t at = 0;
    // The message texts hold a control byte only as a final newline; any other one came in with a stored
    // name and shows as its glyph, so that a name cannot move the cursor over the message around it.
    const bool newline = !text.empty() && text.back() == '\n';
    const std::size_t body = text.size() - (newline ? 1 : 0);
    for (const TypedSpan& t : typed) {
        const std::size_t from = t.from < at ? at : (t.from < body ? t.from : body);
        const std::size_t n = t.len < body - from ? t.len : body - from;
        con::write_glyphs(text.substr(at, from - at));
        con::write_text(text.substr(from, n));
        len += from - at + con::text_cells(text.substr(from, n));
        at = from + n;
    }
    con::write_glyphs(text.substr(at, body - at));
    if (newline) con::write("\n", 1);
    len += text.size() - at;
    // The text, then blanks up to column 79; a longer text gets (length - 79) blanks, as a negative
    // field width left-aligns.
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
