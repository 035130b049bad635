// The browser's search over the archive's directory.
#include "main/find.h"

#include <cstring>

#include "archive/veskfs.h"

namespace {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

bool name_holds(const char* name, std::string_view text) {
    if (text.empty()) return true;
    const std::size_t len = std::strlen(name);
    if (text.size() > len) return false;
    const char first = upper(text[0]);
    for (std::size_t at = 0; at + text.size() <= len; ++at) {
        if (upper(name[at]) != first) continue;
        std::size_t k = 1;
        while (k < text.size() && upper(name[at + k]) == upper(text[k])) ++k;
        if (k == text.size()) return true;
    }
    return false;
}

FindResult find_entry(std::string_view text, std::uint32_t from) {
    const std::uint32_t count = veskf.VeskfInfo.files_count;
    std::uint32_t n = from < count ? from : 0;
    for (std::uint32_t k = 0; k < count; ++k, n = n + 1 == count ? 0 : n + 1) {
        veskf.ReadRec(static_cast<long>(n));
        // Searching on past an entry that cannot be read would read the archive again from its start for
        // every entry after it.
        if (veskf.FileRec.set == 0) return {FindResult::Unreadable, n};
        if (name_holds(veskf.FileRec.name.data(), text)) return {FindResult::Found, n};
    }
    return {FindResult::NotFound, 0};
}
