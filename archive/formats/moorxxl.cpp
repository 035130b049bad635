// DAT of the later Moorhuhn games with 64-byte names: 80-byte entries (name, offset, size, two words), the
// directory ending with the entry named "****". Where the header's other fields stand is not known, so the
// directory also ends at the first entry that reaches the data of an entry read before it or its own.
#include "archive/formats/moorhuhn.h"

namespace formats {
namespace {

struct Layout {
    static constexpr std::uint32_t kEntrySize = CVeskFiles::s_moorxxlRec::kSize; // 80
    static constexpr std::size_t kNameWidth = 64;
    static constexpr std::initializer_list<std::string_view> kSignatures = {
        std::string_view("MHP XXL\0", 8),
        std::string_view("MHINV XXL V1.0\0", 15),
    };
    static constexpr bool kHeaderDataStart = false;
    static CVeskFiles::s_moorxxlRec& rec(CVeskFiles& v) { return v.moorxxlRec; }
};
using Dir = stars::Directory<Layout>;

// The row points at functions of this file: a member of a class template is no constant to every compiler.
bool detect(CVeskFiles& v, const Head& head, int so_far) { return Dir::detect(v, head, so_far); }
void header(CVeskFiles& v) { Dir::header(v); }
void count(CVeskFiles& v) { Dir::count(v); }

bool entry(CVeskFiles& v, std::uint32_t n) { return Dir::entry(v, n, v.moorxxl_data_at); }

} // namespace

constexpr Format moorxxl_format = {
    .name = "DAT (Moorhuhn XXL)",
    .title = "Moorhuhn XXL DAT",
    .recognised = "\"MHP XXL\" or \"MHINV XXL V1.0\" and a zero at the start",
    .extension = "dat",
    .detect = detect,
    .header = header,
    .count = count,
    .entry = entry,
    .word = "datxxl",
    .unwritten = "where its directory ends is not known whole (at \"****\" or where the data begin), nor its "
                 "header's fields",
};
static_assert(is_complete(moorxxl_format));

} // namespace formats
