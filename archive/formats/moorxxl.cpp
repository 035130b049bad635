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

// The writer's steps, as functions of this file (see above).
using Out = stars::Writer<Layout>;
void read_archive(CVeskFiles& v, plan::Plan& p) { Out::read_archive(v, p); }
void read_entry(CVeskFiles& v, std::uint32_t n, plan::Entry& e) { Out::read_entry(v, n, e); }
std::uint64_t directory_size(const plan::Plan& p) { return Out::directory_size(p); }
bool encode(const plan::Plan& p, plan::Out& out) { return Out::encode(p, out); }

constexpr plan::Rules kWriter = {
    .key = nullptr,
    .name_width = Layout::kNameWidth,
    .nul_in_name = true,
    .separator = '\\',
    .max_count = (0xFFFFFFFFu - Dir::kDirectoryAt) / Layout::kEntrySize,
    .min_count = 0,
    .max_size = 0xFFFFFFFFu,
    .header_size = Dir::kDirectoryAt,
    .trailer_size = 0,
    .prefix = 0,
    .last_to_end = false,
    .dir_place = plan::DirPlace::AfterHeader,
    // The directory's reading ends where the data begin: nothing may stand between them, so entries laid out
    // anew follow one another with no room between (no entry starts on a page).
    .data_place = plan::DataPlace::Packed,
    .fields = {{{.key = "u1", .width = 4}, {.key = "u2", .width = 4}}},
    .archive = {{{.key = "head", .width = Layout::kNameWidth, .bytes = true},
                 {.key = "data", .width = 4},
                 {.key = "tail", .width = Out::kTailWidth, .bytes = true}}},
    .read_archive = read_archive,
    .read_entry = read_entry,
    .directory_size = directory_size,
    .encode = encode,
};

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
    .writer = &kWriter,
};
static_assert(is_complete(moorxxl_format));

} // namespace formats
