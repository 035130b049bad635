// Converts every lump of a WAD as X --convert would: pictures to PNG, sounds to WAV, MUS to MIDI, the rest
// as stored, one file a lump in OUTDIR; for the benchmark beside deutex -extract. Reads one lump at a time
// into one buffer, as an extraction does.
//   content_convert WAD OUTDIR
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "content/convert.h"
#include "content/palette.h"

namespace {

// Loads the WAD's directory first, then makes two passes over its lumps. The first settles the
// palette, and the second reads, converts and writes each lump in directory order. Both passes
// share one input buffer, so a lump's bytes last only until the next read. A failed read or write
// in the second pass ends the run with status 1, leaving the files already written.
struct Lump {
    std::string name;
    std::uint32_t offset, size;
};

// Succeeds only when all n bytes arrive, so a range running past the end of the file fails. Zero
// bytes succeed with an empty buffer.
bool read_at(int fd, std::uint64_t at, std::size_t n, std::vector<std::uint8_t>& out) {
    out.resize(n);
    return ::pread(fd, out.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
}

bool read_directory(int fd, std::vector<Lump>& lumps) {
    std::vector<std::uint8_t> b;
    if (!read_at(fd, 0, 12, b)) return false;
    // Both values must be taken out now, since the next read overwrites the header in b.
    const std::uint32_t count = content::le32(b.data() + 4), table = content::le32(b.data() + 8);
    if (!read_at(fd, table, std::size_t{count} * 16, b)) return false;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* e = b.data() + 16 * k;
        std::string name(reinterpret_cast<const char*>(e + 8), 8);
        // An 8-character name fills its field with no terminator; a shorter one is cut at its
        // first NUL.
        name.resize(std::string_view(name).find('\0') == std::string_view::npos ? 8 : name.find('\0'));
        lumps.push_back({name, content::le32(e), content::le32(e + 4)});
    }
    return true;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok =
        bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Closing comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: content_convert WAD OUTDIR\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    std::vector<Lump> lumps;
    if (fd < 0 || !read_directory(fd, lumps)) {
        std::fprintf(stderr, "content_convert: cannot read %s\n", argv[1]);
        return 1;
    }
    // These views point into the strings in lumps, which must stay unchanged while the views are
    // used.
    std::vector<std::string_view> names(lumps.size());
    for (std::size_t k = 0; k < lumps.size(); ++k) names[k] = lumps[k].name;
    std::vector<content::Placement> places;
    content::scan_namespaces(names, places);
    content::Palette palette = content::builtin_palette();
    std::vector<std::uint8_t> bytes, out;
    // A separate pass, because PLAYPAL may stand after pictures that need it.
    for (const Lump& l : lumps)
        if (l.name == "PLAYPAL" && read_at(fd, l.offset, l.size, bytes))
            content::read_palette(bytes, content::PaletteFrom::Archive, palette);
    content::Converter converter;
    std::string path;
    unsigned converted = 0;
    for (std::size_t k = 0; k < lumps.size(); ++k) {
        const Lump& l = lumps[k];
        if (!read_at(fd, l.offset, l.size, bytes)) return 1;
        const content::EntryContext entry{content::Family::DoomWad, l.name, places[k], -1};
        const content::Kind kind = converter.convert(entry, bytes, palette, out);
        path.assign(argv[2]).append("/");
        // For example, VILE\1 becomes vile^1, which keeps the backslash out of the file name.
        for (const char c : l.name)
            path += c == '\\' ? '^' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        path += content::extension_of(content::converted_to(kind));
        if (kind != content::Kind::Data) ++converted;
        // For Data the stored bytes are written, not the converter's output buffer.
        if (!write_file(path, kind != content::Kind::Data ? out : bytes)) {
            std::perror(path.c_str());
            return 1;
        }
    }
    std::fprintf(stderr, "content_convert: %zu lumps, %u converted\n", lumps.size(), converted);
    return 0;
}
