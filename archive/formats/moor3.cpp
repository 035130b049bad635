// DAT (Moorhuhn3) archives: a 64-byte header and 64-byte entries (a 48-byte name, offset, size, two words)
// up to one named "****" or where the header says the data begin. The shared Moorhuhn layout.
#include "archive/formats/moorhuhn.h"

namespace formats {
namespace {

struct Layout {
    static constexpr std::uint32_t kEntrySize = CVeskFiles::s_moor3Rec::kSize; // 64
    static constexpr std::size_t kNameWidth = 48;
    static constexpr std::initializer_list<std::string_view> kSignatures = {
        std::string_view("MH3 V1.0 \0", 10),
    };
    static constexpr bool kHeaderDataStart = true;
    static CVeskFiles::s_moor3Rec& rec(CVeskFiles& v) { return v.moor3Rec; }
};
using Dir = stars::Directory<Layout>;

// The row points at functions of this file: a member of a class template is no constant to every compiler.
bool detect(CVeskFiles& v, const Head& head, int so_far) { return Dir::detect(v, head, so_far); }
void header(CVeskFiles& v) { Dir::header(v); }
void count(CVeskFiles& v) { Dir::count(v); }

// The running lowest offset is not needed here: the header gives where the data begin.
bool entry(CVeskFiles& v, std::uint32_t n) {
    std::uint32_t unused = 0;
    return Dir::entry(v, n, unused);
}

// The writer's steps, as functions of this file (see above).
using Out = stars::Writer<Layout>;
void read_archive(CVeskFiles& v, plan::Plan& p) { Out::read_archive(v, p); }
void read_entry(CVeskFiles& v, std::uint32_t n, plan::Plan& p, plan::Entry& e) {
    Out::read_entry(v, n, p, e);
}
std::uint64_t directory_size(const plan::Plan& p) { return Out::directory_size(p); }
const char* check_place(const plan::Plan& p, std::size_t i) { return Out::check_place(p, i); }
bool encode(const plan::Plan& p, plan::Out& out) { return Out::encode(p, out); }

constexpr plan::Rules kWriter = Out::rules({read_archive, read_entry, directory_size, check_place, encode});

} // namespace

constexpr Format moor3_format = {
    .name = "DAT (Moorhuhn3)b",
    .title = "DAT",
    .recognised = "\"MH3 V1.0 \" and a zero byte at the start",
    .extension = "dat",
    .detect = detect,
    .header = header,
    .count = count,
    .entry = entry,
    .word = "dat",
    .writer = &kWriter,
};
static_assert(is_complete(moor3_format));

} // namespace formats
