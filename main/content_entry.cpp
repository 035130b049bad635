// The entry's place and palette for P and R's conversions: the directory read once for the names (a Doom
// WAD's markers and maps, the archive's palette entry), then the entry itself.
#include "main/content_entry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/plain.h"
#include "content/palette.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "output/entry_copy.h"
#include "writer/conversion.h"

namespace plain_commands::detail {
namespace {

namespace plain = con::plain;

// 64 MiB, 67,108,864 bytes. user_palette reads its file under this limit before it tries it as an
// archive, so the limit holds for both.
constexpr std::uint64_t kMostPaletteFile = 64u << 20; // a palette file, or an archive that holds one

// Reads all of descriptor `fd` from its start, at most `most` bytes; false with errno set.
bool read_all(int fd, std::uint64_t most, std::vector<std::uint8_t>& out) {
    // Must start empty: out.size() serves below as the offset of the next read.
    out.clear();
    std::uint8_t buf[65536];
    while (true) {
        // pread takes its offset from the call and not from the descriptor's position, so
        // entry_bytes can read back what it has just written without seeking. A short read simply
        // leads to another round.
        const ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        // Tested before the bytes are added, so `out` never grows past `most`. A file of exactly
        // `most` bytes passes, since the next read gives 0.
        if (out.size() + static_cast<std::size_t>(r) > most) return errno = EFBIG, false;
        out.insert(out.end(), buf, buf + r);
    }
}

// Uses the WAD record last read, so the entry must be read first. The mask keeps a type within 0
// to 255, which leaves -1 free to mean that the format has none.
int wad_type_of(const CVeskFiles& v) {
    if (v.VeskfInfo.type == CVeskFiles::veskftype_wad2) return static_cast<int>(v.wad2Rec.u2 & 0xFF);
    if (v.VeskfInfo.type == CVeskFiles::veskftype_wad3) return static_cast<int>(v.wad3Rec.u2 & 0xFF);
    return -1;
}

// The palette entry of the open archive `v`, whose names have been read: its first palette.
bool palette_of(CVeskFiles& v, const std::vector<std::string>& names, content::PaletteFrom from,
                content::Palette& out) {
    // A candidate that cannot be read or is no palette is passed over without a report, and the
    // next one is tried. FileRec is left at the last entry tried.
    for (std::uint32_t k = 0; k < names.size(); ++k) {
        if (!content::is_palette_name(names[k])) continue;
        Unreadable bad;
        std::vector<std::uint8_t> bytes;
        if (read_entry(v, k, bad) && entry_bytes(v, bytes) && content::read_palette(bytes, from, out))
            return true;
    }
    return false;
}

std::vector<std::string> names_of(CVeskFiles& v) {
    std::vector<std::string> names;
    Unreadable bad;
    read_in_order(v, bad, [&](std::uint32_t k) {
        // Keeps each name at its entry's number; a number that the walk passed over would hold an
        // empty name. The list can also end early, so place_entry checks its index against the
        // size.
        names.resize(k + 1);
        names[k] = v.FileRec.name.data();
        return true;
    });
    return names;
}

} // namespace

bool user_palette(const char* archive, const char* file, content::Palette& out) {
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    std::vector<std::uint8_t> bytes;
    const bool read = fd >= 0 && read_all(fd, kMostPaletteFile, bytes);
    // Saved before close, which may change errno. When open failed, read_all was not run and this
    // is the error of open.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!read) {
        plain::error_line("%s: cannot read the palette %s: %s", archive, file, std::strerror(error));
        return false;
    }
    if (content::read_palette(bytes, content::PaletteFrom::User, out)) return true;
    auto other = std::make_unique<CVeskFiles>();
    other->MsgSink = CVeskFiles::DropMessage;
    other->StoredNames = true;
    if (other->Open(file) != 0 && palette_of(*other, names_of(*other), content::PaletteFrom::User, out))
        return true;
    plain::error_line("%s: %s is neither a palette (768 bytes a palette) nor an archive holding one", archive,
                      file);
    return false;
}

// The entry is written to an unnamed file in memory and read back from there, because write_entry
// delivers to a descriptor.
bool entry_bytes(const CVeskFiles& v, std::vector<std::uint8_t>& out) {
    const int fd = ::memfd_create("tovrak-entry", MFD_CLOEXEC);
    if (fd < 0) return false;
    const entry_copy::Outcome o = entry_copy::write_entry(v, fd);
    const bool ok = o.ok() && read_all(fd, std::uint64_t{v.FileRec.size} + 1, out);
    // A failed copy gives its own error, or EIO when it carries none; otherwise errno comes from
    // read_all. It is put back after close for the caller's report.
    const int error = o.ok() ? errno : (o.error != 0 ? o.error : EIO);
    ::close(fd);
    errno = error;
    return ok;
}

// The names and the palette come first because both searches overwrite FileRec; entry n is read
// last, so FileRec describes it on return.
bool place_entry(CVeskFiles& v, const char* archive, std::uint32_t n, const Conversion& c, EntryPlace& out) {
    const std::vector<std::string> names = names_of(v);
    // The archive's own palette wins, then --palette, then the built-in one. With a palette in the
    // archive, the --palette file is not even opened.
    if (!palette_of(v, names, content::PaletteFrom::Archive, out.palette)) {
        if (c.palette_file != nullptr) {
            if (!user_palette(archive, c.palette_file, out.palette)) return false;
        } else {
            out.palette = content::builtin_palette();
        }
    }
    Unreadable bad;
    if (!read_entry(v, n, bad) || !entry_bytes(v, out.bytes)) {
        // Nothing has been counted when the entry was found but its bytes could not be had, so it
        // is noted here to give the report something to name.
        if (bad.count == 0) bad.note(v, n);
        report_unreadable(archive, bad, 0);
        return false;
    }
    out.name = v.FileRec.name.data();
    out.context =
        content::EntryContext{manifest::content_family(v.VeskfInfo.type), out.name, {}, wad_type_of(v)};
    // The place of one entry depends on the markers around it, so all names are scanned and the
    // result for n is picked out.
    if (out.context.family == content::Family::DoomWad && n < names.size()) {
        std::vector<std::string_view> views(names.begin(), names.end());
        std::vector<content::Placement> places;
        content::scan_namespaces(views, places);
        out.context.place = places[n];
    }
    return true;
}

int parse_conversion(const char* archive, const char* word, std::span<char* const> words, Conversion& c) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string_view w = words[k];
        content::Converted to = content::Converted::Raw;
        if (w == "--png")
            to = content::Converted::Png;
        else if (w == "--wav")
            to = content::Converted::Wav;
        else if (w == "--mid")
            to = content::Converted::Mid;
        // Repeating one option is accepted; --png followed by --wav is refused.
        if (to != content::Converted::Raw && c.to != content::Converted::Raw && c.to != to) {
            plain::error_line("%s: %s takes one of --png, --wav and --mid", archive, word);
            return kUsage;
        }
        if (to != content::Converted::Raw) {
            // The file name is consumed together with --palette. As the last word, --palette has
            // no file and falls through to the refusal below.
            c.to = to;
        } else if (w == "--palette" && k + 1 < words.size()) {
            c.palette_file = words[++k];
        } else {
            plain::error_line("%s: %s: unknown option or extra operand '%s' (see tovrak --help)", archive,
                              word, words[k]);
            return kUsage;
        }
    }
    // Reached without a conversion when --palette stood alone, and also when `words` is empty, so
    // this is to be called only with options present.
    if (c.to == content::Converted::Raw) {
        plain::error_line("%s: %s: --palette goes with --png", archive, word);
        return kUsage;
    }
    return kOk;
}

const char* converted_name(content::Converted to) {
    switch (to) {
    case content::Converted::Png: return "a picture";
    case content::Converted::Wav: return "a sound";
    case content::Converted::Mid: return "music";
    default: return "data";
    }
}

} // namespace plain_commands::detail
