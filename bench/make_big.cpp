// Writes large archives for the listing benchmarks: N entries of one format, built by the fixture builders.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/variable_formats.h"

using namespace fixtures;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_big FORMAT COUNT OUTFILE   (FORMAT: pwad grp vol wtn dune2 swine tar)\n");
        return 2;
    }
    const std::string format = argv[1];
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    std::vector<Entry> entries;
    entries.reserve(count);
    char name[32];
    for (unsigned long i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, format == "pwad" ? "L%07lu" : "DIR\\FILE%07lu.DAT", i);
        // VOL runs need distinct offsets, so its entries hold one byte; the others are empty.
        entries.push_back({name, format == "vol" ? Bytes{static_cast<std::uint8_t>(i)} : Bytes{}});
    }
    Bytes out;
    if (format == "pwad") out = build_pwad(entries);
    else if (format == "grp") out = build_grp(entries);
    else if (format == "vol") out = build_vol(entries);
    else if (format == "dune2") out = build_dune2(entries);
    else if (format == "swine") out = build_swine(entries);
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
