// libFuzzer harness for the browser's view of an entry: one entry per input, stored in an archive of the
// family that the first byte picks under a name that sends it to the content layer's decoders, then shown by
// the view, on a terminal renderer (which draws pictures) or a transcript, with keys that go through every
// mode, page and search.
//
// Input layout:
//   byte 0  bits 0-2 the archive and the entry's place (kPlaces), bits 3-4 the colours (24-bit, 256, 16),
//           bit 5 a transcript instead of a terminal, bits 6-7 the terminal's size (kSizes)
//   byte 1  WAD2 and WAD3: the entry's type byte ('@' palette, 'B' picture, 'D' and 'C' textures)
//   rest    the entry's bytes
//
// What must hold for every input: no crash, no sanitizer report, no hang (bounded by the keys, which end with
// the end of input), and the view gives the screen back cleared.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/veskfs.h"
#include "console/console.h"
#include "console/picture.h"
#include "main/browser.h"
#include "main/view.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/wad3.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

constexpr std::size_t kMaxInput = 1u << 20;

// Where the entry stands: the archive's family, the entries around it and which of them is viewed.
enum class Place { Global, Flat, Sprite, Map, Wad2, Wad3, QuakeLmp, QuakeCfg };
constexpr std::array<Place, 8> kPlaces = {Place::Global, Place::Flat, Place::Sprite,   Place::Map,
                                          Place::Wad2,   Place::Wad3, Place::QuakeLmp, Place::QuakeCfg};
struct Size {
    int cols, rows;
};
constexpr std::array<Size, 4> kSizes = {{{80, 24}, {120, 40}, {20, 5}, {40, 10}}};
constexpr std::array<con::Colours, 4> kColours = {con::Colours::Direct, con::Colours::Table256,
                                                  con::Colours::Basic16, con::Colours::Direct};

// Every mode (t), paging, both searches and the way back.
const std::string kKeys = "\x1b[6~\x1b[F\x1b[At\x1b[6~/0x00ff\rnt\x1b[H/ab\r\x1b[B t\x1b[6~\x1b[Fq";

fs::path root;

struct Built {
    Bytes archive;
    std::string extension;
    std::uint32_t viewed = 0; // the entry shown, from 0
};

Built build(Place place, std::uint8_t type, const Bytes& entry) {
    const Bytes none;
    Built b{{}, "wad", 0};
    switch (place) {
    case Place::Global: b.archive = fixtures::build_pwad({{"TITLEPIC", entry}}); break;
    case Place::Flat:
        b.archive = fixtures::build_pwad({{"F_START", none}, {"FLOOR1", entry}, {"F_END", none}});
        b.viewed = 1;
        break;
    case Place::Sprite:
        b.archive = fixtures::build_pwad({{"PLAYPAL", fixtures::filled(768, 0, 7)},
                                          {"S_START", none},
                                          {"TROOA1", entry},
                                          {"S_END", none}});
        b.viewed = 2;
        break;
    case Place::Map:
        b.archive = fixtures::build_pwad({{"MAP01", none}, {"THINGS", entry}, {"LINEDEFS", entry}});
        break;
    case Place::Wad2:
    case Place::Wad3:
        b.archive = place == Place::Wad2 ? fixtures::build_wad2({{"WALL", entry}})
                                         : fixtures::build_wad3({{"WALL", entry}});
        // The type byte of the one directory entry.
        if (const std::uint32_t dir = fixtures::get_le32(b.archive, 8); dir + 13 <= b.archive.size())
            b.archive[dir + 12] = type;
        break;
    case Place::QuakeLmp:
    case Place::QuakeCfg:
        b.archive =
            fixtures::build_quake_pak({{place == Place::QuakeLmp ? "gfx/pic.lmp" : "maps/x.cfg", entry}});
        b.extension = "pak";
        break;
    }
    if (b.archive.size() < 56) b.archive.resize(56, 0); // detection reads 56 bytes
    return b;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/dev/shm/tovrak-fuzz-view-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) {
        std::snprintf(tmpl, sizeof tmpl, "%s", "/tmp/tovrak-fuzz-view-XXXXXX");
        made = ::mkdtemp(tmpl);
    }
    if (made == nullptr) std::abort();
    root = made;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) return 0;
    const std::uint8_t choice = data[0];
    const Bytes entry(data + 2, data + size);
    const Built b = build(kPlaces[choice & 7u], data[1], entry);
    const std::string path = (root / ("x." + b.extension)).string();
    if (!fixtures::write_file(path, b.archive)) std::abort();

    std::string out;
    const Size s = kSizes[choice >> 6 & 3u];
    con::attach_for_test((choice & 0x20u) != 0 ? con::TestRenderer::Transcript : con::TestRenderer::Terminal,
                         &out, s.cols, s.rows);
    con::set_colours_for_test(kColours[choice >> 3 & 3u]);
    if (veskf.Open(path.c_str()) != 0 && b.viewed < veskf.VeskfInfo.files_count) {
        veskf.ReadRec(static_cast<long>(b.viewed));
        browser::s_PageData page{};
        page.name = veskf.FileRec.name;
        page.name.back() = '\0';
        page.offset = veskf.FileRec.offset;
        page.size = veskf.FileRec.size;
        page.typed_len = veskf.FileRec.typed_len;
        page.packing = veskf.FileRec.packing;
        con::clrscr();
        con::feed_keys(kKeys);
        view::show(page, b.viewed + 1);
        con::flush();
        // The view leaves the screen cleared for the list.
        for (int y = 1; y <= con::kRows; ++y)
            if (!con::row_text(y).empty()) std::abort();
    }
    veskf.Close();
    con::reset();
    return 0;
}
