// Finding and making the converted files of -o convert.
#include "mount/convert.h"

#include <string>

#include "archive/veskfs.h"
#include "content/kind.h"
#include "writer/conversion.h"

namespace mount {

// Needs find() to have set the archive, the family and the places; `entry` is a place in the plan,
// which indexes both lists.
content::EntryContext Conversions::context(std::uint32_t entry) const {
    content::EntryContext c;
    c.family = family_;
    c.name = archive_->plan().entries[entry].name;
    c.place = places_[entry];
    return c;
}

// Runs before size() and make() are used. The family, the places and the palette are settled ahead
// of the first conversion, because make() draws on all three.
void Conversions::find(const Archive& a, Reader& r, std::vector<FileSpec>& files) {
    archive_ = &a;
    const std::vector<plan::Entry>& entries = a.plan().entries;
    family_ = manifest::content_family(a.plan().type);
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const plan::Entry& e : entries) names.push_back(e.name);
    content::scan_namespaces(names, places_);
    sizes_.assign(entries.size(), 0);
    // The first palette entry that can be read whole ends the search, even if its bytes do not
    // parse; the built-in palette then stays. One that cannot be read is passed over.
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (!content::is_palette_name(entries[i].name) || !r.whole(i, bytes_)) continue;
        content::Palette p;
        if (content::read_palette(bytes_, content::PaletteFrom::Archive, p)) palette_ = p;
        break;
    }
    // Fixed before the loop, as converted files are added to the same list and must not be
    // converted in turn.
    const std::size_t raw = files.size();
    std::string path;
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < raw; ++i) {
        const std::uint32_t entry = files[i].entry;
        const content::Kind kind = make(r, entry, out);
        if (kind == content::Kind::Data) continue;
        path.assign(files[i].path);
        path += content::extension_of(content::converted_to(kind));
        sizes_[entry] = out.size();
        files.push_back({paths_.keep(path), entry, View::Converted});
    }
}

// The lock covers the shared converter and bytes_; `out` is the caller's own.
content::Kind Conversions::make(Reader& r, std::uint32_t entry, std::vector<std::uint8_t>& out) {
    const std::lock_guard<std::mutex> hold(lock_);
    out.clear();
    if (!r.whole(entry, bytes_)) return content::Kind::Data;
    const content::Kind kind = converter_.convert(context(entry), bytes_, palette_, out);
    // A file already of the converted form (a stored PNG, WAV or MIDI) has no second form beside it.
    if (out.empty() || kind == content::Kind::Png || kind == content::Kind::Wav ||
        kind == content::Kind::Midi) {
        out.clear();
        return content::Kind::Data;
    }
    return kind;
}

} // namespace mount
