// Writes large archives for the listing benchmarks: N entries of one format, built by the fixture builders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/variable_formats.h"

using namespace fixtures;

int main(int argc, char** argv) {
    // A PWAD of SIZE bytes on paper: one lump of a hole, next to nothing on disk (the mount's readiness).
    if (argc == 4 && std::strcmp(argv[1], "sparse") == 0)
        return write_sparse_pwad(argv[3], static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))) ? 0
                                                                                                          : 1;
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: make_big FORMAT COUNT OUTFILE\n"
                     "   or: make_big sparse SIZE OUTFILE   (a PWAD of one lump of SIZE bytes, a hole)\n"
                     "  FORMAT: lgp pak wad2 iwad pwad grp lbx vol wtn dune2 dat swine roll\n"
                     "  (lbx holds at most 65535 entries; roll also writes OUTFILE's .img beside it)\n");
        return 2;
    }
    const std::string format = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    std::vector<Entry> entries;
    entries.reserve(count);
    char name[32];
    for (unsigned long i = 0; i < count; ++i) {
        // Names as long as the format's name field takes: 8 bytes in a WAD, 12 in LBX, 16 in WAD2.
        const char* pattern = "DIR\\FILE%07lu.DAT";
        if (format == "pwad" || format == "iwad")
            pattern = "L%07lu";
        else if (format == "lbx")
            pattern = "F%07lu.DAT";
        else if (format == "wad2")
            pattern = "FILE%07lu.DAT";
        std::snprintf(name, sizeof name, pattern, i);
        // VOL runs need distinct offsets, and an LGP entry must not end at the archive's end with no data,
        // so their entries hold one byte; the others are empty.
        const bool one_byte = format == "vol" || format == "lgp";
        entries.push_back({name, one_byte ? Bytes{static_cast<std::uint8_t>(i)} : Bytes{}});
    }
    Bytes out;
    if (format == "lbx" && count > 65535) {
        std::fprintf(stderr, "make_big: an LBX count is 16 bits wide\n");
        return 2;
    }
    if (format == "pwad")
        out = build_pwad(entries);
    else if (format == "iwad")
        out = build_pwad(entries, "IWAD");
    else if (format == "lgp")
        out = build_lgp(entries);
    else if (format == "pak")
        out = build_quake_pak(entries);
    else if (format == "wad2")
        out = build_wad2(entries);
    else if (format == "lbx")
        out = build_lbx(entries);
    else if (format == "dat")
        out = build_moor3(entries);
    else if (format == "roll") {
        const RollArchive roll = build_roll(entries);
        std::string img = argv[3];
        const std::size_t dot = img.find_last_of('.');
        img = (dot == std::string::npos ? img : img.substr(0, dot)) + ".img";
        if (!write_file(img, roll.data)) return 1;
        out = roll.index;
    } else if (format == "grp")
        out = build_grp(entries);
    else if (format == "vol")
        out = build_vol(entries);
    else if (format == "dune2")
        out = build_dune2(entries);
    else if (format == "swine")
        out = build_swine(entries);
    else if (format == "wtn") {
        std::vector<WtnItem> items;
        items.reserve(count);
        for (const Entry& e : entries) items.push_back({e.name, e.data, 0, 0});
        out = build_wtn(items);
    } else {
        std::fprintf(stderr, "make_big: unknown format %s\n", format.c_str());
        return 2;
    }
    return write_file(argv[3], out) ? 0 : 1;
}
