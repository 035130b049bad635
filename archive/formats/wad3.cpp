// WAD3 archives (texture wads): the WAD2 layout under its own signature, a count and the offset of
// 32-byte entries with the name last.
#include "archive/formats/wad2_layout.h"

namespace formats {
namespace {

struct Layout {
    static constexpr std::string_view kSignature = "WAD3";
    static CVeskFiles::s_wad2Rec& rec(CVeskFiles& v) { return v.wad3Rec; }
};
using Dir = wad2layout::Directory<Layout>;

// The signature, among the signatures at the start of the detection order, and only where no row before
// it has claimed the archive: the rows after it (the extensions, RollCage) keep their claims, so an archive
// that one of the first thirteen formats took is read as before.
bool detect(CVeskFiles&, const Head& head, int so_far) {
    return so_far == CVeskFiles::veskftype_unknown && head_is(head, 0, Layout::kSignature);
}

void header(CVeskFiles& v) { Dir::header(v); }
bool entry(CVeskFiles& v, std::uint32_t) { return Dir::entry(v); }

constexpr plan::Rules kWriter = wad2layout::rules<Layout>();

} // namespace

constexpr Format wad3_format = {
    .name = "WAD3 (Half-Life)",
    .title = "WAD3",
    .recognised = "\"WAD3\" at the start, where nothing before matched",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "wad3",
    .writer = &kWriter,
};
static_assert(is_complete(wad3_format));

} // namespace formats
