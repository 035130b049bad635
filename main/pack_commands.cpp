// X and B: an archive unpacked whole below a directory with its manifest, and an archive built from one.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "archive/match.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "content/namespaces.h"
#include "main/content_entry.h"
#include "main/maps.h"
#include "main/plain_commands.h"
#include "main/plain_entries.h"
#include "writer/pack.h"
#include "writer/progress.h"
#include "writer/unpack.h"

namespace plain_commands {

namespace plain = con::plain;

namespace {

// Takes `option` and the word after it out of the words from `from` on; the word, or null when the option is
// not there. `missing` turns true for the option as the last word.
const char* take_value(int& argc, char** argv, int from, const char* option, bool& missing) {
    for (int k = from; k < argc; ++k) {
        if (std::strcmp(argv[k], option) != 0) continue;
        if (k + 1 == argc) return missing = true, nullptr;
        const char* value = argv[k + 1];
        for (int j = k; j + 2 < argc; ++j) argv[j] = argv[j + 2];
        argc -= 2;
        return value;
    }
    return nullptr;
}

// X's palette from --palette FILE, read by X's check before the archive is opened; X uses it after.
struct UserPalette {
    content::Palette palette;
    bool given = false;
};
UserPalette g_user_palette; // one X per run

// --palette FILE for X --convert: the palette of an archive that has none; kOk, else the exit code.
int take_palette(Call& c) {
    bool missing = false;
    const char* file = take_value(c.argc, c.argv, 3, "--palette", missing);
    if (file == nullptr && !missing) return kOk;
    if (missing || !c.has(1)) {
        plain::error_line("%s: X takes --palette FILE with --convert", c.archive());
        return kUsage;
    }
    if (!detail::user_palette(c.archive(), file, g_user_palette.palette)) return kFailed;
    g_user_palette.given = true;
    return kOk;
}

} // namespace

int check_unpack(Call& c) {
    if (const int code = take_palette(c); code != kOk) return code;
    if (c.argc < 4) return c.refuse_count(); // the palette's words were counted
    if (c.argv[3][0] != '\0') return kOk;
    plain::error_line("%s: X needs a directory to unpack into, not an empty word", c.archive());
    return kUsage;
}

int run_unpack(Call& c) {
    const char* archive = c.archive();
    // --tree and --convert (the row's options) may stand anywhere after the command; the other words pick
    // entries as they do for L.
    unpack::Options options;
    options.tree = c.has(0);
    options.convert = c.has(1);
    if (g_user_palette.given) options.palette = &g_user_palette.palette;
    const char* dir = c.argv[3];
    detail::Picks picks(c.words(4));
    unpack::Select select;
    // A map's marker picked takes the map's lumps with it.
    const std::vector<std::uint32_t> map_of =
        picks.empty() ? std::vector<std::uint32_t>{} : detail::map_of_entries(veskf);
    std::uint32_t open_map = content::kNoMap;
    if (!picks.empty()) {
        select = [&](const CVeskFiles& v) {
            const auto n = static_cast<std::uint32_t>(v.rec_num);
            const bool picked = picks.take(v, n);
            const std::uint32_t map = n < map_of.size() ? map_of[n] : content::kNoMap;
            if (map == n) open_map = picked ? n : content::kNoMap;
            return picked || (map != content::kNoMap && map == open_map);
        };
    }
    // A name that picked nothing fails the run before the manifest is written: none is.
    bool all_picked = true;
    const unpack::Finished finished = [&] {
        all_picked = picks.report_unpicked(veskf, archive);
        return all_picked;
    };
    const int code = unpack::unpack(veskf, archive, dir, select, finished, options);
    return all_picked ? code : kFailed;
}

namespace {

// A file that B put a new one in place of, told of the hard links that keep the old one (RollCage's data
// file only where the format keeps one).
void note_if_replaced(const char* archive, const char* path, const struct stat& was) {
    struct stat now {};
    if (::stat(path, &now) == 0 && (now.st_dev != was.st_dev || now.st_ino != was.st_ino))
        note_links(archive, path, was);
}

} // namespace

int run_build(Call& c) {
    const char* archive = c.archive();
    int argc = c.argc;
    char** argv = c.argv;
    // --format WORD may follow the directory (or come before ARCHIVE).
    const char* format = nullptr;
    if (argc == 6 && std::strcmp(argv[4], "--format") == 0) {
        format = argv[5];
        argc = 4;
    }
    if (argc != 4) {
        plain::error_line("%s: B takes one manifest or directory%s (see tovrak --help)", archive,
                          argc < 4 ? "" : ", no more");
        return kUsage;
    }
    if (argv[3][0] == '\0') {
        plain::error_line("%s: B needs a manifest or a directory to build from, not an empty word", archive);
        return kUsage;
    }
    commit::progress_word("B");
    // B over an existing archive gives its name to a new file, as an edit does: told only where the new
    // file stands there now (B can end with 1 and still have written it).
    const std::string data = pack::data_path(archive);
    struct stat index_was {};
    struct stat data_was {};
    const bool index_existed = ::stat(archive, &index_was) == 0 && S_ISREG(index_was.st_mode);
    const bool data_existed = ::stat(data.c_str(), &data_was) == 0 && S_ISREG(data_was.st_mode);
    const int code = pack::build(archive, argv[3], format);
    if (index_existed) note_if_replaced(archive, archive, index_was);
    if (data_existed) note_if_replaced(archive, data.c_str(), data_was);
    return code;
}

} // namespace plain_commands
