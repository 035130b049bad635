// Writes the seed corpora of the fuzz targets: DIR/<format>/seed-N for each FORMAT named, built from the
// format's fixture row and laid out as the harness reads its input (a choice byte, for a format with a data
// file of its own the index's length, then the bytes).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/content_seeds.h"
#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/formats.h"
#include "tests/fixtures/variable_formats.h"

using namespace fixtures;

namespace {

// Entry lists that every format gets: plain, nested names, hostile names, a chunk-sized file, none.
std::vector<std::vector<Entry>> entry_sets(std::size_t name_width) {
    // Names longer than the format's field are cut, not refused: at width 8 "gfx/title scr.pcx"
    // becomes "gfx/titl". At width 0 each name comes out empty, which is how a format without
    // names gets its entries.
    auto cut = [name_width](std::string s) { return s.size() > name_width ? s.substr(0, name_width) : s; };
    // The last set has no entries at all, so a builder given these sets must be able to make an
    // empty archive.
    return {
        {{cut("A.TXT"), filled(10, 1, 31)}, {cut("B.DAT"), filled(20, 2, 31)}, {cut("C"), filled(30, 3, 31)}},
        {{cut("DATA\\X.TEX"), filled(5, 4, 31)},
         {cut("gfx/title scr.pcx"), filled(7, 5, 31)},
         {cut("E"), {}}},
        {{cut("..\\UP"), filled(3, 6, 31)},
         {cut("\\ROOT"), filled(3, 7, 31)},
         {cut("C:DRV"), filled(3, 8, 31)},
         {cut("D\\..\\..\\X"), filled(3, 9, 31)}},
        {{cut("BIG.BIN"), filled(45000, 10, 31)}, {cut("ONE"), filled(1, 11, 31)}},
        {},
    };
}

// The first byte put before an archive. A small archive is written once for each value, so its
// five seeds differ only in that byte.
constexpr unsigned kChoices[] = {0x00, 0x10, 0x20, 0x30, 0x40};

// Numbers the seeds in one run over the whole list. Archives of 100 and then 45000 bytes give
// seed-0 to seed-4 for the first and seed-5 alone for the second. A failed write makes the result
// false, but the remaining seeds are still tried.
bool write_seeds(const std::filesystem::path& dir, const std::vector<Bytes>& archives) {
    // A directory that already exists is fine. Seeds from an earlier run are not removed, so
    // higher numbers can stay behind when fewer are written now.
    std::filesystem::create_directories(dir);
    bool ok = true;
    int n = 0;
    for (const Bytes& a : archives) {
        for (unsigned choice : kChoices) {
            Bytes seed{static_cast<std::uint8_t>(choice)};
            seed.insert(seed.end(), a.begin(), a.end());
            // The write stands to the left of &&, so it runs even after an earlier failure; the
            // other way round, the first failure would skip all later seeds.
            ok = write_file((dir / ("seed-" + std::to_string(n++))).string(), seed) && ok;
            // Tested after the write, so a large archive still gets its one seed, with the first
            // choice, 0x00.
            if (a.size() > 4096) break; // one copy of the large ones is enough
        }
    }
    return ok;
}

// Detection reads 56 bytes: a short archive is also seeded padded with zero bytes to that length.
Bytes padded(Bytes b) {
    // Without the test, the resize would cut longer archives down to 56 bytes. One of 12 bytes
    // gets 44 zero bytes at its end.
    if (b.size() < 56) b.resize(56, 0);
    return b;
}

// A format's seed as the archive harness reads it: for a format whose data lie in a file of their own, the
// index's length in two bytes, the index, then the data file; else the archive's bytes.
Bytes laid_out(const FormatRow& row, const Sample& sample) {
    if (row.data_name[0] == '\0') return sample.bytes;
    Bytes seed;
    put_le16(seed, static_cast<std::uint16_t>(sample.bytes.size()));
    put_bytes(seed, sample.bytes.data(), sample.bytes.size());
    put_bytes(seed, sample.data.data(), sample.data.size());
    return seed;
}

// Layouts of a format beside the one its fixture row builds, by the row's label.
using Build = std::function<Bytes(const std::vector<Entry>&)>;
const std::map<std::string, Build>& variants() {
    static const std::map<std::string, Build> rows = {
        {"Moor3Dat", [](const auto& e) { return build_moor3(e, true); }},        // "****" closes it
        {"DkPak", [](const auto& e) { return padded(build_dk_pak(e, false)); }}, // stored, not packed
        {"LbxOffsets", [](const auto& e) { return padded(build_lbxmoo(e, !e.empty())); }}, // with names
        {"MoorhuhnXxl",
         [](const auto& e) { return build_moor_stars(e, "MHP XXL", true); }}, // another signature
    };
    return rows;
}

// The seed archives of a format: its fixture row's build of every entry set (a short one
// also padded to what detection reads), its variants, and for the 72-byte PAK one whose packed data are
// damaged.
std::vector<Bytes> format_archives(const FormatRow& row) {
    std::vector<Bytes> out;
    const std::size_t width = row.name_width == 0 ? 12 : row.name_width;
    for (const auto& set : entry_sets(width)) {
        const Bytes seed = laid_out(row, row.build(set));
        if (seed.size() < 56 && row.data_name[0] == '\0') out.push_back(padded(seed));
        out.push_back(seed);
    }
    if (const auto v = variants().find(row.label); v != variants().end())
        for (const auto& set : entry_sets(width)) out.push_back(v->second(set));
    if (std::string_view(row.label) == "DkPak") {
        Bytes damaged = build_dk_pak({{"A.TXT", filled(100, 1, 31)}, {"B.BIN", Bytes(300, 0)}});
        damaged[12] = 200; // a copy from before the first byte
        out.push_back(damaged);
    }
    return out;
}

// The fuzz target of format number k is named by the k-th of these (fuzz/CMakeLists.txt reads them from the
// format table); -1 for a name that is none of them.
int number_of(std::string_view name) {
    std::string_view names = TOVRAK_FUZZ_FORMAT_NAMES;
    for (int k = 0; !names.empty(); ++k) {
        const std::size_t comma = std::min(names.find(','), names.size());
        if (names.substr(0, comma) == name) return k;
        names.remove_prefix(comma == names.size() ? comma : comma + 1);
    }
    return -1;
}

// Every label of variants() is a fixture row's.
bool variants_are_rows() {
    bool ok = true;
    for (const auto& variant : variants()) {
        const std::string& label = variant.first;
        const auto& rows = format_rows();
        if (std::none_of(rows.begin(), rows.end(), [&](const FormatRow& r) { return label == r.label; })) {
            std::fprintf(stderr, "make_seeds: variants of %s, which is no fixture row\n", label.c_str());
            ok = false;
        }
    }
    return ok;
}

// The targets of X and B take their inputs as they are: manifests, and archives after a byte that picks
// the format by its number.
std::vector<Bytes> manifest_seeds() {
    // A comma ends a text, and literals without one between them join: the iwad manifest is three
    // literals. The texts are zero-terminated, so a zero byte in a name has to be written as %00.
    const char* texts[] = {
        "format\tpwad\nPLAYPAL\tPLAYPAL\nMAP01\tMAP01\n",
        "# tovrak manifest\nformat\tiwad\narchive\tsize\t200\narchive\tdirectory\t100\t32\n"
        "gap\t40\t2\thex\t0024\nentry\t1\tTHINGS\tTHINGS\t28\t12\nentry\t2\tTHINGS\tTHINGS~2\t28\t12\t"
        "share=1\nentry\t3\tA%00B\tx\t0\t0\n",
        "format\twad2\nentry\t1\tCONCHARS\tc\t10\t12\tfull=10\ttype=68\tcompression=0\tpad=0\n",
        "format\tpak\narchive\trest\t3\nmaps/e1m1.bsp\tmaps/e1m1.bsp\nentry\t-\tprogs.dat\tp\t-\t-\n",
        "format\tgrp\nentry\t1\tGAME.CON\tduke/file1\t100\t32\nentry\t2\tTILES000.ART\tduke/file2\t5\t132\n",
        "format\tvol\nentry\t1\t\tsound/file1\t84\t16\nentry\t2\t\tsound/file2\t150\t100\n",
        "format\tlbx\nentry\t1\tFONTS.LBX   \tFONTS.LBX\t3\t0\n",
        "format\tdune2\nA.VOC\ta\nB.VOC\tb\n",
        "format\trollcage\nentry\t1\t\tt/file1\t4\t0\tu1=1\tu2=2\n",
    };
    std::vector<Bytes> out;
    for (const char* t : texts) out.push_back(bytes_of(t));
    return out;
}

// A byte that names the format by its number, then the archive: every row that the X-then-B target takes.
std::vector<Bytes> xb_seeds() {
    std::vector<Bytes> out;
    for (const fixtures::FormatRow& row : fixtures::rows_for(fixtures::Sweep::x_then_b)) {
        for (const auto& set : entry_sets(row.name_width == 0 ? 12 : row.name_width)) {
            const Bytes archive = padded(row.build(set).bytes);
            Bytes seed{static_cast<std::uint8_t>(row.type)};
            seed.insert(seed.end(), archive.begin(), archive.end());
            out.push_back(std::move(seed));
        }
    }
    return out;
}

// The edit target's inputs: a byte that picks the format by its number (bit 7: built by B instead), the
// archive, then edits, laid out as fuzz_edit.cpp reads them.
std::vector<Bytes> edit_scripts(bool named) {
    // The operands' encodings: '#N'; a name (letters by their place in the harness's list) or "-"; bytes
    // from a file, or from standard input as a pipe.
    auto number = [](std::uint8_t n) { return Bytes{0x00, 0x00, n}; };
    // A format without names gets the single byte 0x03 and the letters are ignored. Otherwise the
    // count comes first: letters 4 and 5 give 00 02 04 05.
    auto name = [named](std::initializer_list<std::uint8_t> letters) {
        if (!named) return Bytes{0x03};
        Bytes b{0x00, static_cast<std::uint8_t>(letters.size())};
        b.insert(b.end(), letters);
        return b;
    };
    // The kind, the length in one byte, then the text: "new!!" gives 04 05 and its five
    // characters. A text may therefore have at most 255 bytes.
    auto bytes = [](const std::string& text, bool piped = false) {
        Bytes b{static_cast<std::uint8_t>(piped ? 0x01 : 0x04), static_cast<std::uint8_t>(text.size())};
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // Eleven bytes in all: one for the edit, three for the number, seven for the new bytes.
    const Bytes replace = cat({{0x00}, number(1), bytes("new!!")});
    const Bytes replace_piped = cat({{0x00}, {0x03, 0x01}, bytes("pipe", true)}); // entry 2 by its name
    const Bytes add = cat({{0x01}, name({0, 1, 2, 3}), bytes("add")});
    // Two files in one edit, the first of them empty.
    const Bytes add_after = cat({{0x11, 0x01}, name({4, 5}), bytes(""), name({6}), bytes("two")});
    const Bytes del = cat({{0x02}, number(2)});
    const Bytes del_patterns = cat({{0x06}, {0x05, 0x00, 0x01}, {0x06, 0x01, 0x02}});
    const Bytes rename = cat({{0x03}, number(1), name({7, 8, 9})});
    // The script that joins several edits must stay last, since edit_seeds takes it with back().
    return {replace,
            add,
            add_after,
            del,
            del_patterns,
            rename,
            cat({replace_piped, add, del, rename, add_after, replace})};
}

// A row gives up to 36 seeds: five entry sets times seven scripts, and one built from entries.
std::vector<Bytes> edit_seeds() {
    std::vector<Bytes> out;
    for (const fixtures::FormatRow& row : fixtures::format_rows()) {
        const bool named = row.name_width != 0 || std::string(row.label) == "Grp";
        // A width of 0 would cut every name to nothing, so such rows get names of up to 12
        // characters.
        for (const auto& set : entry_sets(row.name_width == 0 ? 12 : row.name_width)) {
            const fixtures::Sample sample = row.build(set);
            Bytes archive;
            // An archive in two files is stored as the index's length, the index and the data. The
            // row's data name is tested too, because the data may be empty and the length must
            // still be written.
            if (!sample.data.empty() || row.data_name[0] != '\0') {
                put_le16(archive, static_cast<std::uint16_t>(sample.bytes.size()));
                put_bytes(archive, sample.bytes.data(), sample.bytes.size());
                put_bytes(archive, sample.data.data(), sample.data.size());
            } else {
                archive = padded(sample.bytes);
            }
            // The archive's length goes into two bytes below, so a longer one would be recorded
            // with a wrong length; it is left out with all its scripts.
            if (archive.size() > 0xFFFF) continue;
            for (const Bytes& script : edit_scripts(named)) {
                // The type must stay below 128, as bit 7 marks a built archive: type 5 gives 05
                // here and 85 in the built seed.
                Bytes seed{static_cast<std::uint8_t>(row.type)};
                put_le16(seed, static_cast<std::uint16_t>(archive.size()));
                put_bytes(seed, archive.data(), archive.size());
                put_bytes(seed, script.data(), script.size());
                out.push_back(std::move(seed));
            }
        }
        // Built by B: three entries (names of letters, some bytes), then every edit at once.
        Bytes built{static_cast<std::uint8_t>(0x80 | row.type), 3};
        for (std::uint8_t k = 0; k < 3; ++k) {
            // Each entry takes 21 bytes, these five and the 16 from the loop. For k = 1 they are
            // 02 01 02 05 10, then 0, 2, 4 and so on up to 30.
            Bytes entry = {0x02, k, static_cast<std::uint8_t>(k + 1), static_cast<std::uint8_t>(k + 4), 0x10};
            for (std::uint8_t b = 0; b < 16; ++b) entry.push_back(static_cast<std::uint8_t>(b * (k + 1)));
            put_bytes(built, entry.data(), entry.size());
        }
        const Bytes all = edit_scripts(named).back();
        put_bytes(built, all.data(), all.size());
        out.push_back(std::move(built));
    }
    return out;
}

// The view target's inputs: a choice byte, a type byte, then an entry that decodes as each kind the view
// shows (a Doom picture, a flat, a palette, a sound, a Quake picture, a texture, text), laid out as
// fuzz_view.cpp reads them.
std::vector<Bytes> view_seeds() {
    Bytes patch; // 2 x 2, each column one post of two rows
    for (std::uint16_t v : {2, 2, 0, 0}) put_le16(patch, v);
    put_le32(patch, 16);
    put_le32(patch, 22);
    for (int col = 0; col < 2; ++col)
        for (std::uint8_t b : {0, 2, 0, 5, 9, 0}) patch.push_back(b);
    patch.push_back(0xFF);
    Bytes sound;
    for (std::uint16_t v : {3, 11025}) put_le16(sound, v);
    put_le32(sound, 64);
    const Bytes samples = filled(64 + 32, 128, 9);
    sound.insert(sound.end(), samples.begin(), samples.end());
    Bytes lmp;
    put_le32(lmp, 4);
    put_le32(lmp, 4);
    const Bytes pixels = filled(16, 3, 17);
    lmp.insert(lmp.end(), pixels.begin(), pixels.end());
    Bytes tex;
    put_field(tex, "WALL", 16);
    put_le32(tex, 8);
    put_le32(tex, 8);
    for (std::uint32_t at : {40u, 104u, 120u, 124u}) put_le32(tex, at);
    const Bytes levels = filled(64 + 16 + 4 + 1, 1, 3);
    tex.insert(tex.end(), levels.begin(), levels.end());
    const struct {
        std::uint8_t choice, type;
        Bytes entry;
    } seeds[] = {
        {0x00, 0, patch},
        {0x48, 0, patch},
        {0x01, 0, filled(4096, 0, 5)},
        {0x92, 0, patch},
        {0x03, 0, filled(40, 0)},
        {0x00, 0, sound},
        {0x04, 'D', tex},
        {0x0D, 'C', tex},
        {0x04, '@', filled(768, 0, 3)},
        {0x06, 0, lmp},
        {0xC6, 0, lmp},
        {0x27, 0, bytes_of("bind w +forward\n")},
        {0x00, 0, filled(64000, 0, 1)},
    };
    std::vector<Bytes> out;
    for (const auto& s : seeds) {
        Bytes seed{s.choice, s.type};
        seed.insert(seed.end(), s.entry.begin(), s.entry.end());
        out.push_back(std::move(seed));
    }
    return out;
}

// For inputs that are already complete: a choice byte in front would shift every field the harness
// reads.
bool write_plain_seeds(const std::filesystem::path& dir, const std::vector<Bytes>& seeds) {
    std::filesystem::create_directories(dir);
    bool ok = true;
    for (std::size_t n = 0; n < seeds.size(); ++n)
        ok = write_file((dir / ("seed-" + std::to_string(n))).string(), seeds[n]) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seeds DIR FORMAT...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    bool ok = variants_are_rows();
    for (int k = 2; k < argc; ++k) {
        if (std::string(argv[k]) == "edit") {
            ok = write_plain_seeds(dir / argv[k], edit_seeds()) && ok;
            continue;
        }
        if (std::string(argv[k]) == "view") {
            ok = write_plain_seeds(dir / argv[k], view_seeds()) && ok;
            continue;
        }
        if (std::string(argv[k]) == "manifest" || std::string(argv[k]) == "xb") {
            ok = write_plain_seeds(dir / argv[k], argv[k][0] == 'm' ? manifest_seeds() : xb_seeds()) && ok;
            continue;
        }
        if (std::string(argv[k]).rfind("content_", 0) == 0) {
            const auto content = content_seeds();
            const auto found = content.find(argv[k]);
            ok = found != content.end() && write_plain_seeds(dir / argv[k], found->second) && ok;
            continue;
        }
        const int number = number_of(argv[k]);
        if (number < 0 || static_cast<std::size_t>(number) >= format_rows().size()) {
            std::fprintf(stderr, "make_seeds: no fixture row for the format %s: add it to tests/fixtures\n",
                         argv[k]);
            ok = false;
            continue;
        }
        ok = write_seeds(dir / argv[k], format_archives(format_rows()[static_cast<std::size_t>(number)])) &&
             ok;
    }
    if (!ok) std::fprintf(stderr, "make_seeds: could not write every seed below %s\n", argv[1]);
    return ok ? 0 : 1;
}
