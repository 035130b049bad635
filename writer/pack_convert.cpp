#include "writer/pack_convert.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "console/plain.h"
#include "content/convert.h"
#include "content/palette.h"
#include "output/open_below.h"
#include "writer/conversion.h"
#include "writer/encode_report.h"

namespace pack {
namespace {

constexpr std::uint64_t kMostFile = 64u << 20; // a converted file B reads whole

bool read_whole(int fd, std::vector<std::uint8_t>& out) {
    const std::uint64_t size = confined::size_of(fd);
    if (size > kMostFile) return errno = EFBIG, false;
    out.resize(size);
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno = n == 0 ? EIO : errno, false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The file at `path` below the directory, read whole; false with `why`.
bool read_below(int base, std::string_view path, std::vector<std::uint8_t>& out, std::string& why) {
    const char* reason = nullptr;
    const confined::Fd fd(confined::open_below(base, path, reason));
    if (fd.fd < 0) return why = std::string(path) + ": " + reason, false;
    if (!read_whole(fd.fd, out)) return why = std::string(path) + ": " + std::strerror(errno), false;
    return true;
}

std::uint32_t sum_of(const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(::crc32_z(0, b.data(), b.size()));
}

// The archive's palette, as the entries give it: its kept bytes, or its file where it is not converted.
content::Palette palette_of(const plan::Plan& p, int base) {
    content::Palette palette = content::builtin_palette();
    std::vector<std::uint8_t> bytes;
    std::string why;
    for (const plan::Entry& e : p.entries) {
        if (!content::is_palette_name(e.name)) continue;
        const std::string_view path = e.conversion == 0 ? e.path : p.conversions[e.conversion - 1].kept;
        if (!path.empty() && read_below(base, path, bytes, why) &&
            content::read_palette(bytes, content::PaletteFrom::Archive, palette))
            break;
    }
    return palette;
}

class Settling {
public:
    Settling(plan::Plan& p, int base, const std::string& where, const plan::Targets& t, Spool& s,
             plan::Refusal& r) :
        p_(p),
        base_(base), where_(where), targets_(t), spool_(s), r_(r), palette_(palette_of(p, base)) {}
    bool entry(plan::Entry& e);

private:
    bool refuse(const plan::Entry& e, const std::string& why) {
        return r_.refuse(plan::line_of(where_, e.line), std::string(e.path) + ": " + why);
    }
    bool from_kept(plan::Entry& e, std::string_view kept);
    bool to_spool(plan::Entry& e);

    plan::Plan& p_;
    int base_;
    const std::string& where_;
    const plan::Targets& targets_;
    Spool& spool_;
    plan::Refusal& r_;
    content::Palette palette_;
    content::Converter converter_;
    std::vector<std::uint8_t> file_, bytes_;
};

// The entry's bytes from the file that keeps them; the conversion names the converted file from now on, so
// that both are still files the manifest names.
bool Settling::from_kept(plan::Entry& e, std::string_view kept) {
    const char* why = nullptr;
    confined::Fd fd(confined::open_below(base_, kept, why));
    if (fd.fd < 0) return refuse(e, "its bytes were kept in " + std::string(kept) + ": " + why);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || targets_.is(st) != nullptr)
        return refuse(e, std::string(kept) + " is a file B would write over with the new archive");
    if (e.fd >= 0) ::close(e.fd);
    e.fd = fd.fd;
    fd.fd = -1;
    p_.conversions[e.conversion - 1].kept = e.path;
    e.path = kept;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.from = plan::From::File;
    return true;
}

bool Settling::to_spool(plan::Entry& e) {
    if (spool_.fd < 0) spool_.fd = ::memfd_create("tovrak-encoded", MFD_CLOEXEC);
    if (spool_.fd < 0 || con::write_fully(spool_.fd, bytes_.data(), bytes_.size()) != 0)
        return refuse(e, std::string("cannot hold the encoded entry: ") + std::strerror(errno));
    if (e.fd >= 0) ::close(e.fd);
    e.from = plan::From::Descriptor;
    e.fd = spool_.fd;
    e.from_offset = spool_.size;
    e.size = bytes_.size();
    spool_.size += bytes_.size();
    return true;
}

bool Settling::entry(plan::Entry& e) {
    const plan::Conversion c = p_.conversions[e.conversion - 1];
    std::string why;
    if (e.fd >= 0 ? !read_whole(e.fd, file_) : !read_below(base_, e.path, file_, why))
        return r_.refuse(plan::line_of(where_, e.line), why.empty() ? std::strerror(errno) : why);
    const bool unchanged = !c.fresh && sum_of(file_) == c.file_sum;
    if (unchanged && !c.kept.empty()) return from_kept(e, c.kept);
    const auto kind = static_cast<content::Kind>(c.kind);
    content::Encoded report;
    // An unchanged PNG keeps its indices in the palette it was written with, should the archive's change.
    if (!converter_.encode(kind, file_, palette_, bytes_, report, why, unchanged))
        return refuse(e, unchanged || c.kept.empty()
                             ? why
                             : why + " (its bytes as stored are in " + std::string(c.kept) + ")");
    if (unchanged && sum_of(bytes_) != c.raw_sum)
        return refuse(e, "unchanged, but it no longer encodes to the bytes the archive held");
    if (!unchanged) tell_encoded(where_.c_str(), e.path.data(), report);
    return to_spool(e);
}

} // namespace

Spool::~Spool() {
    if (fd >= 0) ::close(fd);
}

bool settle_conversions(plan::Plan& p, int base, const std::string& where, const plan::Targets& targets,
                        Spool& spool, plan::Refusal& r) {
    if (p.conversions.empty()) return true;
    Settling s(p, base, where, targets, spool, r);
    for (plan::Entry& e : p.entries)
        if (e.conversion != 0 && !s.entry(e)) return false;
    return true;
}

} // namespace pack
