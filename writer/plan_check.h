// B's checks of a request: every refusal comes before the first byte is written.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "archive/formats/table.h"
#include "plan/plan.h"

namespace plan {

// A refusal: the manifest's line (or the path of a plain directory's file) and the reason.
struct Refusal {
    std::string where;
    std::string reason;
    bool refuse(std::string_view w, std::string_view r) {
        where.assign(w);
        reason.assign(r);
        return false;
    }
};

// The manifest's path with the line, where there is one.
inline std::string line_of(const std::string& manifest, int line) {
    return line > 0 ? manifest + ":" + std::to_string(line) : manifest;
}

// The files B writes (the archive, and the data file beside it where the format keeps one): none of them
// may be a file B reads.
struct Targets {
    struct Id {
        dev_t dev = 0;
        ino_t ino = 0;
        bool set = false;
    };
    std::array<Id, 2> ids{};
    std::array<std::string, 2> names{};
    // The one of them that `st` is; null for none.
    const std::string* is(const struct stat& st) const {
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (ids[k].set && ids[k].dev == st.st_dev && ids[k].ino == st.st_ino) return &names[k];
        return nullptr;
    }
};

// Checks every entry and file of the request and takes the files' sizes; the first refusal ends it.
bool check(plan::Plan& p, const plan::Rules& rules, const formats::Format& f, int base,
           const std::string& where, const Targets& targets, Refusal& r);

// After the layout: where two entries' places overlap (a share, ranges that cross) their files must agree
// on the bytes there. Where they do not, the one whose file no longer has the sum X recorded (sum=) is laid
// out anew, with what the layout puts after it; where the manifest does not say which changed, the build is
// refused, naming both lines.
bool settle_overlaps(plan::Plan& p, const plan::Rules& rules, int base, const std::string& where, Refusal& r);

// After the layout: an entry kept where the format writes its header, directory or trailer, with bytes other
// than the entry's own, is laid out anew (Entry::covered says why), with what the layout puts after it. Its
// bytes are read from its file below `base`, or from `archive_fd` where they come from the old archive.
void settle_covered(plan::Plan& p, const plan::Rules& rules, int base, int archive_fd);

// Tells on standard error what the layout could not keep as the manifest recorded it, though nothing asked
// for a change (an entry recorded over the header, one cut short in its archive, a directory's count that
// the entries do not fill, an entry under the directory that B writes with other bytes); true when it told
// something.
bool tell_changes(const plan::Plan& p, const plan::Rules& rules, const std::string& where);

} // namespace plan
