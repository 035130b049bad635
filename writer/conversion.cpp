/*
 * Turns a conversion record into the text of a manifest field and back, and sorts archive types
 * into content families. Writing and reading share one word table, so a kind is read back by the
 * word it was written with. The reader checks the text's shape first, then the word, then the
 * sums.
 */
#include "writer/conversion.h"

#include <array>

#include "archive/veskfs.h"
#include "writer/manifest_text.h"

namespace manifest {
namespace {

using content::Kind;

struct Word {
    Kind kind;
    std::string_view word;
};

// Only kinds X converts: a stored PNG, WAV or MIDI is written as it is and recorded as nothing.
constexpr std::array<Word, 13> kWords{{
    {Kind::DoomPicture, "doom-picture"},
    {Kind::Flat, "flat"},
    {Kind::RawScreen, "screen"},
    {Kind::Palettes, "palette"},
    {Kind::Colormap, "colormap"},
    {Kind::QuakePicture, "quake-picture"},
    {Kind::Conchars, "conchars"},
    {Kind::Miptex2, "miptex"},
    {Kind::Miptex3, "miptex3"},
    {Kind::DoomSound, "doom-sound"},
    {Kind::Voc, "voc"},
    {Kind::Mus, "mus"},
    {Kind::Picture3, "picture3"},
}};

} // namespace

content::Family content_family(int type) {
    switch (type) {
    case CVeskFiles::veskftype_iwad:
    case CVeskFiles::veskftype_pwad: return content::Family::DoomWad;
    case CVeskFiles::veskftype_wad2: return content::Family::Wad2;
    case CVeskFiles::veskftype_wad3: return content::Family::Wad3;
    default: return content::Family::Paths;
    }
}

std::string_view kind_word(Kind kind) {
    for (const Word& w : kWords)
        if (w.kind == kind) return w.word;
    return "";
}

void put_conversion(const plan::Conversion& c, std::string& out) {
    // A kind that is not in kWords would leave an empty word here, which get_conversion refuses.
    out += kind_word(static_cast<Kind>(c.kind));
    out += ':';
    put_sum(c.file_sum, out);
    out += ':';
    put_sum(c.raw_sum, out);
    if (c.kept.empty()) return;
    out += ':';
    out += c.kept;
}

const char* get_conversion(std::string_view text, plan::Arena& a, plan::Conversion& c) {
    constexpr const char* kForm = "convert= takes KIND:SUM:SUM, and the kept file's path after a fourth ':'";
    const std::size_t one = text.find(':');
    // A sum takes eight characters, so what follows the word sits at fixed distances: for "flat",
    // one is 4, the second ':' is at 13, the raw sum fills 14 to 21, and the text needs at least
    // 22.
    if (one == std::string_view::npos || text.size() < one + 18 || text[one + 9] != ':') return kForm;
    const std::string_view word = text.substr(0, one);
    const Word* w = nullptr;
    for (const Word& k : kWords)
        if (k.word == word) w = &k;
    if (w == nullptr) return "convert= names a kind of content this build does not know";
    if (!get_sum(text.substr(one + 1, 8), c.file_sum) || !get_sum(text.substr(one + 10, 8), c.raw_sum))
        return kForm;
    c.kind = static_cast<std::uint8_t>(w->kind);
    const std::string_view rest = text.substr(one + 18);
    if (rest.empty()) return nullptr;
    // A lone ':' is refused: put_conversion leaves the colon out when there is no kept path.
    if (rest.size() < 2 || rest[0] != ':') return kForm;
    c.kept = a.text(rest.substr(1));
    return nullptr;
}

} // namespace manifest
