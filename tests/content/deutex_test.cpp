// Every picture and sound of freedoom2.wad as the content layer decodes it, held against what Debian's
// deutex extracts: the same size and offsets, the same index for every drawn pixel, see-through exactly
// where deutex's is, and the same samples.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "content/convert.h"
#include "tests/content/wad_lumps.h"
#include "tests/fixtures/process.h"

namespace {

using namespace content;
namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// deutex names its files by the lump's name in lower case, with '\' as '^'.
std::string lump_name_of(const fs::path& file) {
    std::string name = file.stem().string();
    for (char& c : name) c = c == '^' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The picture deutex wrote against ours; an empty string when they agree, else the first difference.
std::string compare_picture(const Picture& ours, const PngImage& theirs) {
    if (ours.width != theirs.width || ours.height != theirs.height) return "size differs";
    if (!theirs.indexed) return "deutex's PNG is not indexed";
    if (theirs.has_grab && (theirs.grab_x != ours.left || theirs.grab_y != ours.top))
        return "offsets differ: deutex " + std::to_string(theirs.grab_x) + "," +
               std::to_string(theirs.grab_y) + ", ours " + std::to_string(ours.left) + "," +
               std::to_string(ours.top);
    for (std::size_t k = 0; k < ours.index.size(); ++k) {
        // A kind without see-through pixels (a flat): deutex writes index 247, its see-through index, as is
        // and marks it see-through in tRNS; the index is what counts.
        if (ours.opaque.empty()) {
            if (theirs.index[k] != ours.index[k]) return "index differs at pixel " + std::to_string(k);
            continue;
        }
        const bool clear = theirs.alpha[theirs.index[k]] == 0;
        if (clear != !ours.is_opaque(k)) return "see-through differs at pixel " + std::to_string(k);
        if (!clear && theirs.index[k] != ours.index[k]) return "index differs at pixel " + std::to_string(k);
    }
    return "";
}

TEST(ContentAgainstDeutex, EveryPictureAndSoundOfFreedoom2MatchesDeutexExtract) {
    const std::string wad_path = "/usr/share/games/doom/freedoom2.wad";
    if (::access(wad_path.c_str(), R_OK) != 0 || ::access("/usr/games/deutex", X_OK) != 0)
        GTEST_SKIP() << "no freedoom2.wad or deutex here";
    content_tests::Wad wad;
    ASSERT_TRUE(content_tests::read_wad(wad_path, wad));
    fixtures::TempDir dir;
    const fixtures::RunResult r = fixtures::run_program(
        "/usr/games/deutex", {"-extract", wad_path, "-dir", dir.path()}, {.cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    std::map<std::string, std::size_t> by_name; // the first lump of each name, as deutex takes it
    for (std::size_t k = 0; k < wad.lumps.size(); ++k) by_name.emplace(wad.lumps[k].name, k);
    Converter converter;
    Decoded ours;
    PngImage theirs;
    Sound their_sound;
    std::string why;
    std::size_t pictures = 0, sounds = 0;
    for (const fs::directory_entry& f : fs::recursive_directory_iterator(dir.path())) {
        const std::string ext = f.path().extension().string();
        if (ext != ".png" && ext != ".wav") continue;
        const std::string name = lump_name_of(f.path());
        const auto found = by_name.find(name);
        ASSERT_NE(found, by_name.end()) << "deutex wrote " << f.path() << " for no lump";
        const content_tests::Lump& lump = wad.lumps[found->second];
        const EntryContext entry{Family::DoomWad, lump.name, wad.places[found->second], -1};
        const Kind kind = converter.decode(entry, wad.of(lump), ours);
        const std::vector<std::uint8_t> file = read_file(f.path());
        if (ext == ".png") {
            ASSERT_EQ(converted_to(kind), Converted::Png) << name << " decodes as " << kind_name(kind);
            ASSERT_TRUE(read_png(file, theirs, why)) << f.path() << ": " << why;
            EXPECT_EQ(compare_picture(ours.picture, theirs), "") << name;
            ++pictures;
        } else {
            ASSERT_EQ(kind, Kind::DoomSound) << name << " decodes as " << kind_name(kind);
            ASSERT_TRUE(read_wav(file, their_sound, why)) << f.path() << ": " << why;
            EXPECT_EQ(their_sound.rate, ours.sound.rate) << name;
            EXPECT_TRUE(their_sound.u8 == ours.sound.u8) << name;
            ++sounds;
        }
    }
    EXPECT_EQ(pictures, 3016u);
    EXPECT_EQ(sounds, 103u);
}

} // namespace
