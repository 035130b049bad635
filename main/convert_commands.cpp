// P NAME --png|--wav|--mid: an entry converted to PNG, WAV or MIDI on standard output; R ENTRY FILE --png|
// --wav: a PNG or WAV encoded as an entry of the kind the entry holds, then replaced as R replaces.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/plain.h"
#include "content/convert.h"
#include "main/content_entry.h"
#include "main/convert_commands.h"
#include "main/plain_entries.h"
#include "writer/encode_report.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;
using namespace detail;

// The entry's kind against the conversion asked for; reports a mismatch.
bool kind_fits(const char* archive, std::uint32_t n, const EntryPlace& e, content::Kind kind,
               const Conversion& c) {
    // Data is refused before converted_to is asked, so an entry without a known kind never passes,
    // whatever the conversion.
    if (kind != content::Kind::Data && content::converted_to(kind) == c.to) return true;
    // Entries count from 0 in the code and from 1 in messages: n = 0 is shown as #1.
    plain::error_line("%s: entry #%lu (%s) is not %s: it holds %.*s", archive,
                      static_cast<unsigned long>(n) + 1, e.name.c_str(), converted_name(c.to),
                      static_cast<int>(content::kind_name(kind).size()), content::kind_name(kind).data());
    return false;
}

// The file's bytes (standard input for "-"), at most 256 MiB.
bool read_file(const char* archive, const char* file, std::vector<std::uint8_t>& out) {
    const bool input = std::strcmp(file, "-") == 0;
    const int fd = input ? 0 : ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    out.clear();
    std::uint8_t buf[65536];
    bool ok = fd >= 0;
    while (ok) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        // An interrupted read leaves ok true, so the loop reads again and loses nothing.
        if (r < 0 && errno == EINTR) continue;
        // Exactly 268435456 bytes pass and one more fails. The chunk that crosses the limit is
        // still appended below before the loop ends, so after a failure out may hold up to 64 KiB
        // past it and is not to be used.
        ok = r >= 0 && out.size() + static_cast<std::size_t>(r) <= (256u << 20);
        // The read itself succeeded and set no errno, so the message needs a reason of its own.
        if (!ok && r >= 0) errno = EFBIG;
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    // Kept before close, which may overwrite errno.
    const int error = errno;
    // Leaves standard input open and skips the -1 of a failed open.
    if (fd > 0) ::close(fd);
    if (!ok)
        plain::error_line("%s: cannot read %s: %s", archive, input ? "standard input" : file,
                          std::strerror(error));
    return ok;
}

} // namespace

int print_converted(CVeskFiles& v, const char* archive, const char* what, const Conversion& c, int dst) {
    std::uint32_t n = 0;
    if (!find_entry(v, archive, what, n)) return kFailed;
    EntryPlace e;
    if (!place_entry(v, archive, n, c, e)) return kFailed;
    content::Converter converter;
    std::vector<std::uint8_t> out;
    const content::Kind kind = converter.convert(e.context, e.bytes, e.palette, out);
    // Checked before anything is written, so a mismatch leaves dst untouched.
    if (!kind_fits(archive, n, e, kind, c)) return kFailed;
    if (const int error = con::write_fully(dst, out.data(), out.size()); error != 0) {
        if (error != EPIPE) // the reader has gone: nothing to say
            plain::error_line("%s: cannot write entry #%lu: %s", archive, static_cast<unsigned long>(n) + 1,
                              std::strerror(error));
        return kFailed;
    }
    return kOk;
}

int encode_for_replace(CVeskFiles& v, const char* archive, std::uint32_t n, const char* file,
                       const Conversion& c, Encoding& out) {
    EntryPlace e;
    if (!place_entry(v, archive, n, c, e)) return kFailed;
    content::Converter converter;
    content::Decoded decoded;
    // The present entry is decoded first: its kind picks the encoder, and a mismatch is refused
    // before standard input is consumed.
    const content::Kind kind = converter.decode(e.context, e.bytes, decoded);
    if (!kind_fits(archive, n, e, kind, c)) return kFailed;
    std::vector<std::uint8_t> bytes, encoded;
    if (!read_file(archive, file, bytes)) return kFailed;
    content::Encoded report;
    std::string why;
    // A palette held by the picture itself goes before the one that came with the entry's place.
    const content::Palette& palette = decoded.picture.has_palette ? decoded.picture.palette : e.palette;
    const char* shown = std::strcmp(file, "-") == 0 ? "standard input" : file;
    if (!converter.encode(kind, bytes, palette, encoded, report, why, false, {e.name, e.bytes})) {
        plain::error_line("%s: %s: %s", archive, shown, why.c_str());
        return kFailed;
    }
    pack::tell_encoded(archive, shown, report);
    // Stored in out at once, so that its destructor closes the file on the failure below too.
    out.fd = ::memfd_create("tovrak-encoded", MFD_CLOEXEC);
    const int error = out.fd < 0 ? errno : con::write_fully(out.fd, encoded.data(), encoded.size());
    if (error != 0) {
        plain::error_line("%s: cannot hold the encoded entry: %s", archive, std::strerror(error));
        return kFailed;
    }
    // With descriptor 7 this is /proc/self/fd/7. Opening it starts at offset 0, although the write
    // left this descriptor at the end; the name holds only in this process and while out lives.
    out.path = "/proc/self/fd/" + std::to_string(out.fd);
    out.shown = std::string(shown) + " (encoded)";
    return kOk;
}

Encoding::~Encoding() {
    // The descriptor is still -1 when nothing was encoded. Copying is deleted, so no second object
    // closes the same one.
    if (fd >= 0) ::close(fd);
}

} // namespace plain_commands
