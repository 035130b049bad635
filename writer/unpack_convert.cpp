#include "writer/unpack_convert.h"

#include <cerrno>
#include <zlib.h>

#include "archive/path_split.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "content/palette.h"
#include "output/output_file.h"
#include "plan/fields.h"
#include "writer/conversion.h"

namespace unpack {
namespace {

// Larger entries are no pictures, sounds or tunes X converts; held whole while converted.
constexpr std::uint64_t kMostConverted = 8u << 20;

std::uint32_t sum_of(const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(::crc32_z(0, b.data(), b.size()));
}

// A PNG of palette indices (colour type 3 in its header), not one of colours.
bool indexed(const std::vector<std::uint8_t>& png) { return png.size() > 25 && png[25] == 3; }

} // namespace

Converting::Converting(const CVeskFiles& v, const formats::Format& f, plan::Plan& p,
                       const plan::DataSource& data, const content::Palette* user) :
    v_(v),
    p_(p), data_(data), family_(manifest::content_family(v.VeskfInfo.type)) {
    // A masked data file's bytes are not what the content layer reads: such archives stay as stored.
    on_ = f.data_mask == 0;
    if (f.writer != nullptr)
        for (std::size_t k = 0; k < plan::kFields; ++k)
            if (f.writer->fields[k].key != nullptr && f.writer->fields[k].key == plan::kTypeKey)
                type_field_ = static_cast<int>(k);
    std::vector<std::string_view> names;
    names.reserve(p.entries.size());
    for (const plan::Entry& e : p.entries) {
        names.push_back(e.name);
        paths_.insert(e.path);
    }
    if (family_ == content::Family::DoomWad) content::scan_namespaces(names, places_);
    palette_ = user != nullptr ? *user : content::builtin_palette();
    for (const plan::Entry& e : p.entries) {
        if (!content::is_palette_name(e.name) || !read(e)) continue;
        if (content::read_palette(bytes_, content::PaletteFrom::Archive, palette_)) return;
    }
    if (user != nullptr)
        p.palette = p.keep({reinterpret_cast<const char*>(palette_.rgb.data()), palette_.rgb.size()});
}

bool Converting::read(const plan::Entry& e) {
    if (e.packing != 0 || e.cut || e.held != e.size || e.size > kMostConverted) return false;
    bytes_.resize(e.size);
    return plan::read_source(const_cast<plan::DataSource*>(&data_), e.offset, bytes_.data(), e.size) ==
           e.size;
}

content::EntryContext Converting::context(std::size_t i) const {
    const plan::Entry& e = p_.entries[i];
    content::EntryContext c{family_, e.name, {}, -1};
    if (i < places_.size()) c.place = places_[i];
    if (type_field_ >= 0)
        c.wad_type = static_cast<int>(p_.fields_of(e)[static_cast<std::size_t>(type_field_)].number & 0xFF);
    return c;
}

bool Converting::write_file(int at, const char* base, const std::vector<std::uint8_t>& bytes, int& err) {
    extraction::OutputFile out;
    if (out.open(at, base, v_) && con::write_fully(out.fd(), bytes.data(), bytes.size()) == 0 && out.commit())
        return true;
    err = errno;
    out.abandon();
    return false;
}

Converting::Outcome Converting::write(std::size_t i, int at, int& err) {
    plan::Entry& e = p_.entries[i];
    // Entries whose bytes lie also in another's keep them as stored: one file stands for both.
    if (!on_ || at < 0 || e.path.empty() || e.share >= 0 || e.has_sum || !read(e)) return Outcome::AsStored;
    const content::Kind kind = converter_.convert(context(i), bytes_, palette_, file_);
    if (kind == content::Kind::Data || kind == content::Kind::Png || kind == content::Kind::Wav ||
        kind == content::Kind::Midi)
        return Outcome::AsStored;
    path_.assign(e.path);
    path_ += content::extension_of(content::converted_to(kind));
    if (paths_.contains(path_)) return Outcome::AsStored; // another entry's file stands there
    // Kept as stored too where encoding the file would not give the bytes back exactly (a kind that is not
    // made from a file, or bytes laid out otherwise than the encoder lays them out).
    // The converted file stands for what the entry decoded to exactly (an indexed PNG keeps every index,
    // its see-through pixels and offsets; a WAV its samples and rate), so encoding what it decoded to says
    // what B makes of the file; B checks its result against the entry's sum all the same.
    // A palette's sheet is of colours, and they are the palette's exactly.
    const bool exact = (content::converted_to(kind) != content::Converted::Png || indexed(file_) ||
                        kind == content::Kind::Palettes) &&
                       converter_.encode_again(again_) && again_ == bytes_;
    if (!exact && !write_file(at, paths::last_level(e.path).data(), bytes_, err)) return Outcome::Failed;
    const plan::Text path = p_.keep(path_);
    if (!write_file(at, paths::last_level(path).data(), file_, err)) return Outcome::Failed;
    paths_.insert(path);
    p_.conversions.push_back(
        {static_cast<std::uint8_t>(kind), sum_of(file_), sum_of(bytes_), exact ? plan::Text{} : e.path});
    e.conversion = static_cast<std::uint32_t>(p_.conversions.size());
    e.path = path;
    return Outcome::Written;
}

} // namespace unpack
