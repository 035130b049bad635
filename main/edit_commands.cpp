// R, A, D and N: the operands read, the entries they name found as L names and numbers them, and the
// change handed to the archive layer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/formats/table.h"
#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/convert_commands.h"
#include "main/maps.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "writer/edit.h"
#include "writer/progress.h"

namespace plain_commands {
namespace {

namespace plain = con::plain;
using namespace detail;

// The entries that ENTRY names: '#N' one by its number; a name every entry it matches, which must be
// one unless `many` (a pattern with a star, for D). Gives the exit code of a refusal, or kOk.
int find_entries(const char* archive, const char* word, const char* what, bool many,
                 std::vector<std::uint32_t>& found, const std::vector<std::uint32_t>& map_of = {}) {
    const std::uint32_t count = veskf.VeskfInfo.files_count;
    std::uint64_t number = 0;
    if (entry_number(what, number)) {
        if (number == 0 || number > count) {
            plain::error_line("%s: no entry %s: the archive holds %lu entries", archive, what,
                              static_cast<unsigned long>(count));
            return kFailed;
        }
        found.push_back(static_cast<std::uint32_t>(number - 1));
        return kOk;
    }
    const std::string pattern = pattern_of(what);
    const bool star = pattern.find('*') != std::string::npos;
    if (star && !many) {
        plain::error_line("%s: %s takes one entry: a name without a star, or '#N' as L numbers it", archive,
                          word);
        return kUsage;
    }
    // As L and P match: a name longer than the record holds, whole.
    EntryForm form;
    Unreadable bad;
    const std::size_t before = found.size();
    read_in_order(veskf, bad, [&](std::uint32_t k) {
        form.take(veskf);
        if (form.matches(pattern, veskf)) found.push_back(k);
        return true;
    });
    // A name both a map's marker and a plain lump takes the map's reading.
    if (!star && found.size() - before > 1) {
        const auto marker =
            std::find_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                         [&](std::uint32_t k) { return k < map_of.size() && map_of[k] == k; });
        if (marker != found.end()) {
            const std::uint32_t k = *marker;
            found.resize(before);
            found.push_back(k);
        }
    }
    const std::size_t matched = found.size() - before;
    if (matched == 0) {
        plain::error_line("%s: no entry matches '%s'", archive, what);
        return kFailed;
    }
    if (matched > 1 && !star) {
        std::string numbers;
        for (std::size_t k = before; k < found.size() && k < before + 20; ++k)
            numbers += (k == before ? "#" : ", #") + std::to_string(found[k] + 1);
        if (matched > 20) numbers += ", ...";
        plain::error_line("%s: '%s' names %zu entries (%s): give the one meant as '#N'", archive, what,
                          matched, numbers.c_str());
        return kFailed;
    }
    return kOk;
}

// The edit, told afterwards of the hard links that it leaves with the old archive (and data file).
int apply_noting_links(const char* archive, const edit::Request& r) {
    struct stat index_was {};
    struct stat data_was {};
    std::array<char, CVeskFiles::kNameSize> data{};
    const formats::Format* f = formats::format_of(veskf.VeskfInfo.type);
    const bool index_known = ::fstat(veskf.veskf.fd(), &index_was) == 0;
    const bool data_known = f != nullptr && f->data_file != nullptr && f->data_file(veskf, data) &&
                            ::stat(data.data(), &data_was) == 0;
    commit::progress_word(r.word);
    const int code = edit::apply(veskf, archive, r);
    if (code != kOk) return code;
    if (index_known) note_links(archive, archive, index_was);
    if (data_known) note_links(archive, data.data(), data_was);
    return code;
}

// Whether the file named is a terminal (/dev/tty, /dev/stdin on one): opened only where it is a device.
bool names_terminal(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// New bytes come from a file or a pipe: a terminal, as standard input or by its name, would only wait,
// unseen, for bytes typed until an end of file.
bool input_from_terminal(const char* archive, const char* word, const std::string& file) {
    if (file == "-" ? ::isatty(STDIN_FILENO) == 0 : !names_terminal(file)) return false;
    if (file == "-")
        plain::error_line("%s: %s - reads the new bytes from standard input: give them from a file or a "
                          "pipe, not from the terminal",
                          archive, word);
    else
        plain::error_line("%s: %s %s is a terminal: give the new bytes from a file or a pipe", archive, word,
                          file.c_str());
    return true;
}

} // namespace

void note_links(const char* archive, const char* path, const struct stat& was) {
    if (was.st_nlink <= 1) return;
    const auto others = static_cast<unsigned long>(was.st_nlink - 1);
    plain::error_line(
        "%s: %s was replaced by a new file: its %lu other hard link%s still hold%s the old bytes", archive,
        path, others, others == 1 ? "" : "s", others == 1 ? "s" : "");
}

namespace {

// Options after R's file encode it as the entry's kind: R ENTRY FILE --png. Gives kUsage where they are
// wrong (said), else kOk.
int conversion_of(const Call& c, Conversion& conversion, bool& converting) {
    converting = c.argc > 5 && std::string_view(c.argv[5]).substr(0, 2) == "--";
    if (!converting) return c.argc == 5 ? kOk : c.refuse_count();
    if (const int code = parse_conversion(c.archive(), "R", c.words(5), conversion); code != kOk) return code;
    if (conversion.to != content::Converted::Mid) return kOk;
    plain::error_line("%s: R takes --png or --wav (see tovrak --help)", c.archive());
    return kUsage;
}

} // namespace

int check_replace(Call& c) {
    Conversion conversion;
    bool converting = false;
    if (const int code = conversion_of(c, conversion, converting); code != kOk) return code;
    return input_from_terminal(c.archive(), "R", c.argv[4]) ? kUsage : kOk;
}

int run_replace(Call& c) {
    const char* archive = c.archive();
    char** argv = c.argv;
    Conversion conversion;
    bool converting = false;
    conversion_of(c, conversion, converting); // checked before the archive was opened
    edit::Request r;
    r.kind = edit::Kind::Replace;
    r.word = "R";
    if (const int code = find_entries(archive, "R", argv[3], false, r.entries, map_of_entries(veskf));
        code != kOk)
        return code;
    r.file = argv[4];
    Encoding encoded;
    if (converting) {
        const int code = encode_for_replace(veskf, archive, r.entries[0], argv[4], conversion, encoded);
        if (code != kOk) return code;
        r.file = encoded.path;
        r.file_shown = encoded.shown;
    }
    return apply_noting_links(archive, r);
}

int run_rename(Call& c) {
    const char* archive = c.archive();
    char** argv = c.argv;
    edit::Request r;
    r.kind = edit::Kind::Rename;
    r.word = "N";
    if (const int code = find_entries(archive, "N", argv[3], false, r.entries, map_of_entries(veskf));
        code != kOk)
        return code;
    r.name = argv[4];
    return apply_noting_links(archive, r);
}

int run_delete(Call& c) {
    const char* archive = c.archive();
    edit::Request r;
    r.kind = edit::Kind::Delete;
    r.word = "D";
    const std::vector<std::uint32_t> map_of = map_of_entries(veskf);
    for (char* const word : c.words(3))
        if (const int code = find_entries(archive, "D", word, true, r.entries, map_of); code != kOk)
            return code;
    // A map's marker takes its lumps with it: what X --tree puts in the map's folder.
    if (const std::size_t lumps = add_map_lumps(map_of, r.entries); lumps != 0)
        plain::error_line("%s: D: the maps named take their %zu lumps with them, %zu entries in all", archive,
                          lumps, r.entries.size());
    return apply_noting_links(archive, r);
}

namespace {

// A's words into the request: a leading '#N' before pairs puts the new entries after entry N ('#0': before
// the first), in `after`. Gives kUsage where the words are wrong (said), else kOk.
int additions_of(const Call& c, edit::Request& r, std::uint64_t& after) {
    const int argc = c.argc;
    char** argv = c.argv;
    int first = 3;
    if ((argc - 3) % 2 == 1 && entry_number(argv[3], after)) {
        r.at_end = false;
        first = 4;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) return c.refuse_count();
    bool input_taken = false;
    for (int k = first; k < argc; k += 2) {
        const std::string file = argv[k + 1];
        if (file == "-" && input_taken) {
            plain::error_line("%s: standard input can give one entry's bytes only (see tovrak --help)",
                              c.archive());
            return kUsage;
        }
        if (input_from_terminal(c.archive(), "A", file)) return kUsage;
        input_taken = input_taken || file == "-";
        r.additions.push_back({argv[k], file});
    }
    return kOk;
}

} // namespace

int check_add(Call& c) {
    edit::Request r;
    std::uint64_t after = 0;
    return additions_of(c, r, after);
}

int run_add(Call& c) {
    const char* archive = c.archive();
    char** argv = c.argv;
    edit::Request r;
    r.kind = edit::Kind::Add;
    r.word = "A";
    std::uint64_t after = 0;
    additions_of(c, r, after); // checked before the archive was opened
    if (!r.at_end) {
        if (after > veskf.VeskfInfo.files_count) {
            plain::error_line("%s: no entry %s: the archive holds %lu entries", archive, argv[3],
                              static_cast<unsigned long>(veskf.VeskfInfo.files_count));
            return kFailed;
        }
        r.at = static_cast<std::uint32_t>(after);
    }
    return apply_noting_links(archive, r);
}

} // namespace plain_commands
