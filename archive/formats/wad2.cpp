// WAD2 archives: the header gives the entry count and the offset of a directory of 32-byte entries.
#include "archive/formats/wad2_layout.h"

namespace formats {
namespace {

struct Layout {
    static constexpr std::string_view kSignature = "WAD2";
    static CVeskFiles::s_wad2Rec& rec(CVeskFiles& v) { return v.wad2Rec; }
};
using Dir = wad2layout::Directory<Layout>;

bool detect(CVeskFiles&, const Head& head, int) { return head_is(head, 0, Layout::kSignature); }

void header(CVeskFiles& v) { Dir::header(v); }
bool entry(CVeskFiles& v, std::uint32_t) { return Dir::entry(v); }

constexpr plan::Rules kWriter = wad2layout::rules<Layout>();

} // namespace

constexpr Format wad2_format = {
    .name = "WAD2 (id)b",
    .title = "WAD2",
    .recognised = "\"WAD2\" at the start",
    .extension = "wad",
    .detect = detect,
    .header = header,
    .entry = entry,
    .word = "wad2",
    .writer = &kWriter,
};
static_assert(is_complete(wad2_format));

} // namespace formats
