// A WAD's lumps read straight from its directory, for the content tests: a second reader, apart from the
// archive layer, so that a test of what the entries hold does not lean on the code that lists them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "content/bytes.h"
#include "content/namespaces.h"

namespace content_tests {

struct Lump {
    std::string name;
    std::uint32_t offset = 0, size = 0;
};

struct Wad {
    std::vector<std::uint8_t> bytes;
    std::vector<Lump> lumps;
    std::vector<content::Placement> places;

    content::Bytes of(const Lump& l) const { return content::Bytes(bytes).subspan(l.offset, l.size); }
};

inline bool read_wad(const std::string& path, Wad& wad) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    wad.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (wad.bytes.size() < 12) return false;
    const std::uint32_t count = content::le32(wad.bytes.data() + 4),
                        table = content::le32(wad.bytes.data() + 8);
    if (table > wad.bytes.size() || (wad.bytes.size() - table) / 16 < count) return false;
    std::vector<std::string_view> names;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* e = wad.bytes.data() + table + 16 * k;
        std::string name(reinterpret_cast<const char*>(e + 8), 8);
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        wad.lumps.push_back({name, content::le32(e), content::le32(e + 4)});
    }
    for (const Lump& l : wad.lumps) names.push_back(l.name);
    content::scan_namespaces(names, wad.places);
    return true;
}

} // namespace content_tests
