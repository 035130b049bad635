// Stored names to host paths, and the test that keeps extraction below its destination.
#include "output/hostpath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/cp437.h"

namespace hostpath {

long output_name(const char* directory, const char* stored, std::span<char> out) {
    if (out.empty()) return -1;
    const bool has_dir = directory != nullptr && directory[0] != '\0';
    const std::size_t dl = has_dir ? std::strlen(directory) : 0;
    const std::size_t sl = std::strlen(stored);
    const std::size_t at = has_dir ? dl + 1 : 0;
    // One byte stays free for the NUL: "OUT" with "A.TXT" gives at = 4 and sl = 5, so `out` needs
    // at least 10 bytes.
    if (at + sl >= out.size()) return -1;
    if (has_dir) {
        std::memcpy(out.data(), directory, dl);
        out[dl] = '\\';
    }
    std::memcpy(out.data() + at, stored, sl);
    out[at + sl] = '\0';
    for (std::size_t i = 0; i < at + sl; ++i) {
        if (out[i] == '/')
            out[i] = '\\';
        else if (out[i] == ' ')
            out[i] = '_';
    }
    return static_cast<long>(at);
}

bool is_confined(std::string_view stored) {
    if (!stored.empty() && is_separator(stored[0])) return false;
    if (stored.size() >= 2 && stored[1] == ':') return false;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last level is looked at too; substr accepts a start
    // equal to the size. "A\.." yields "A" at 0, then ".." at 2, and is refused.
    while (start <= stored.size()) {
        std::size_t end = start;
        while (end < stored.size() && !is_separator(stored[end])) ++end;
        // The whole level is compared, so names such as "..A" or "..." pass.
        if (stored.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

const char* refused_name(std::string_view stored) {
    if (stored.empty()) return "is empty";
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and code page
    // 437 letters would count as control characters.
    if (std::any_of(stored.begin(), stored.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "holds a control character";
    if (is_separator(stored[0])) return "begins with a separator, as a path from the root does";
    if (stored.size() >= 2 && stored[1] == ':') return "begins with a drive prefix";
    // Roots and drive prefixes have returned above, so only a ".." level can still fail here.
    if (!is_confined(stored)) return "has a '..' level, which leads out of the directory it is extracted to";
    if (is_separator(stored.back())) return "ends with a separator, with no file name after it";
    return nullptr;
}

bool to_host(std::string_view name, std::span<char> out, std::size_t verbatim) {
    std::size_t n = 0;
    auto put = [&](char c) {
        // Keeps room for the NUL; on failure `out` may hold an unterminated part of the name.
        if (n + 1 >= out.size()) return false;
        out[n++] = c;
        return true;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        const auto b = static_cast<unsigned char>(ch);
        bool ok;
        if (b == '\\') {
            // `i` counts bytes of `name`, not of `out`, so earlier UTF-8 growth does not shift the
            // verbatim limit.
            ok = put('/');
        } else if (b < 0x80 || i < verbatim) {
            ok = put(ch);
        } else {
            const std::string_view u = con::cp437_utf8(b);
            ok = true;
            for (const char c : u) ok = ok && put(c);
        }
        if (!ok) return false;
    }
    // An empty name never calls put, so an empty `out` has to be caught before the NUL is written.
    if (out.empty()) return false;
    out[n] = '\0';
    return true;
}

} // namespace hostpath
