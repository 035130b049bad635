// X and B: an archive unpacked whole below a directory with its manifest, and an archive built from one.
#include <cstring>
#include <string>
#include <vector>

#include "archive/match.h"
#include "archive/unpack.h"
#include "archive/veskfs.h"
#include "console/plain.h"
#include "main/plain_commands.h"

namespace plain_commands {

namespace plain = con::plain;

int run_unpack(int argc, char** argv) {
    plain::begin();
    const char* archive = argv[1];
    if (argc < 4) {
        plain::error_line("%s: X needs a directory to unpack into (see tovrak --help)", archive);
        return kUsage;
    }
    const char* dir = argv[3];
    if (dir[0] == '\0') {
        plain::error_line("%s: X needs a directory to unpack into, not an empty word", archive);
        return kUsage;
    }
    collect_messages(veskf);
    // Entries are shown and taken as L shows them: GRP's by their stored names.
    veskf.StoredNames = true;
    if (veskf.Open(archive) == 0) {
        report_open(veskf, archive);
        return kFailed;
    }
    std::vector<std::string> patterns;
    for (int k = 4; k < argc; ++k) patterns.push_back(pattern_of(argv[k]));
    std::vector<bool> found(patterns.size(), false);
    MatchForm form;
    unpack::Select select;
    if (!patterns.empty()) {
        select = [&](const CVeskFiles& v) {
            const std::string_view name = form.of(v);
            bool taken = false;
            for (std::size_t k = 0; k < patterns.size(); ++k)
                if (matching::matches(patterns[k], name)) taken = found[k] = true;
            return taken;
        };
    }
    // A name that matched nothing fails the run before the manifest is written: none is.
    bool all_found = true;
    const unpack::Finished finished = [&] {
        for (std::size_t k = 0; k < patterns.size(); ++k) {
            if (found[k]) continue;
            plain::error_line("%s: no entry matches '%s'", archive, argv[4 + k]);
            all_found = false;
        }
        return all_found;
    };
    const int code = unpack::unpack(veskf, archive, dir, select, finished);
    return all_found ? code : kFailed;
}

int run_build(int argc, char** argv) {
    plain::begin();
    const char* archive = argv[1];
    if (argc != 4) {
        plain::error_line("%s: B takes one manifest or directory%s (see tovrak --help)", archive,
                          argc < 4 ? "" : ", no more");
        return kUsage;
    }
    if (argv[3][0] == '\0') {
        plain::error_line("%s: B needs a manifest or a directory to build from, not an empty word", archive);
        return kUsage;
    }
    return unpack::build(archive, argv[3]);
}

} // namespace plain_commands
