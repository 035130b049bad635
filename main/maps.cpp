// The maps of a Doom WAD, found by the content layer's scan of the names in directory order.
#include "main/maps.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "archive/formats/table.h"
#include "archive/veskfs.h"
#include "content/namespaces.h"
#include "main/plain_entries.h"

namespace plain_commands::detail {

// Works in two passes: the names are first copied out, since `v.FileRec` holds one record at a
// time, and the scan then gets them all together in directory order.
std::vector<std::uint32_t> map_of_entries(CVeskFiles& v) {
    const formats::Format* f = formats::format_of(v.VeskfInfo.type);
    if (f == nullptr || f->word == nullptr ||
        (std::strcmp(f->word, "pwad") != 0 && std::strcmp(f->word, "iwad") != 0))
        return {};
    // Every name in one buffer: the views are made once it stops growing.
    std::string text;
    // Where each name ends in `text`: MAP01 then THINGS gives 5 and 11, so the second view starts
    // at 5 and is 6 long.
    std::vector<std::size_t> ends;
    ends.reserve(v.VeskfInfo.files_count);
    Unreadable bad;
    read_in_order(v, bad, [&](std::uint32_t) {
        text.append(v.FileRec.name.data(), ::strnlen(v.FileRec.name.data(), v.FileRec.name.size()));
        ends.push_back(text.size());
        return true;
    });
    std::vector<std::string_view> names;
    names.reserve(ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : ends[k - 1];
        names.emplace_back(text.data() + from, ends[k] - from);
    }
    std::vector<content::Placement> at;
    content::scan_namespaces(names, at);
    std::vector<std::uint32_t> map_of(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) map_of[k] = at[k].map;
    return map_of;
}

std::size_t add_map_lumps(const std::vector<std::uint32_t>& map_of, std::vector<std::uint32_t>& found) {
    const std::size_t before = found.size();
    // A copy, because `push_back` on `found` may reallocate it and break a loop over it.
    const std::vector<std::uint32_t> markers(found);
    for (const std::uint32_t m : markers) {
        // A marker is an entry whose map is its own index. The size test also covers the empty
        // table of other formats, where nothing is added.
        if (m >= map_of.size() || map_of[m] != m) continue;
        // With `map_of` 1, 1, 1, 4 for entries 1 to 4, marker 1 adds 2 and 3; those already picked
        // are not added twice.
        for (std::uint32_t k = m + 1; k < map_of.size() && map_of[k] == m; ++k)
            if (std::find(found.begin(), found.end(), k) == found.end()) found.push_back(k);
    }
    return found.size() - before;
}

} // namespace plain_commands::detail
