// Bash completion: the script sourced into bash, asked as the shell asks it (COMP_WORDS, COMP_CWORD),
// with the real binary listing the archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using Words = std::vector<std::string>;

// A word in single quotes for the shell, a quote of its own included.
std::string quoted(const std::string& w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures::write_file(dir / "game.pak", fixtures::build_quake_pak({
                                                               {"MAPS\\E1M1.BSP", fixtures::Bytes(60, 1)},
                                                               {"MAPS\\E1M2.BSP", fixtures::Bytes(60, 2)},
                                                               {"MAPS\\START.BSP", {}},
                                                               {"Music.OGG", {}},
                                                               {"\x81"
                                                                "BER.TXT",
                                                                {}},
                                                               {"TAB\tNAME", {}},
                                                               {"MAPS\\E1M1.BSP", {}},
                                                           })));
    }

    // The candidates that the completion function leaves, one per line; `setup` runs first in the shell.
    Words complete(const Words& words, const std::string& setup = ":") {
        std::string script =
            "source '" TOVRAK_SOURCE_DIR "/completion/tovrak' || exit 9; " + setup + "; COMP_WORDS=(";
        for (const std::string& w : words) script += quoted(w) + " ";
        script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                  "; COMPREPLY=(); _tovrak; printf '%s\\n' \"${COMPREPLY[@]}\"";
        const fixtures::RunResult r =
            fixtures::run_program("/bin/bash", {"--norc", "-c", script}, {.cwd = dir.path()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Words out = r.lines();
        if (out.size() == 1 && out[0].empty()) out.clear(); // printf of an empty array
        return out;
    }

    fixtures::TempDir dir;
    const std::string tovrak = TOVRAK_BINARY;
};

TEST_F(Completion, OffersTheCommandWordsAfterTheArchiveAndTheOptionsBeforeIt) {
    EXPECT_EQ(complete({tovrak, "game.pak", ""}), (Words{"C", "E", "ED", "EF", "GL", "L", "P"}));
    EXPECT_EQ(complete({tovrak, "game.pak", "e"}), (Words{"e", "ed", "ef"}));
    EXPECT_EQ(complete({tovrak, "--"}), (Words{"--help", "--version"}));
    EXPECT_EQ(complete({tovrak, "--help", ""}), Words{});
}

TEST_F(Completion, OffersTheArchivesEntriesALevelAtATimeInTheCaseTyped) {
    struct Case {
        Words words;
        Words want;
    };
    const std::vector<Case> cases = {
        {{tovrak, "game.pak", "E", ""},
         {"MAPS\\", "Music.OGG",
          "\xC3\xBC"
          "BER.TXT",
          "TAB?NAME"}},
        {{tovrak, "game.pak", "e", "m"}, {"maps\\", "music.ogg"}},
        {{tovrak, "game.pak", "E", "MAPS\\\\E"}, {"MAPS\\E1M1.BSP", "MAPS\\E1M2.BSP"}},
        {{tovrak, "game.pak", "p", "maps\\\\s"}, {"maps\\start.bsp"}},
        {{tovrak, "game.pak", "P", "'maps\\e1m1"}, {"maps\\e1m1.bsp"}}, // twice stored, offered once
        {{tovrak, "game.pak", "L", "Mu"}, {"Music.OGG"}},
        {{tovrak, "game.pak", "P", "\xC3\xBC"},
         {"\xC3\xBC"
          "BER.TXT"}},
        {{tovrak, "game.pak", "P", "tab"}, {"tab?name"}},
        {{tovrak, "game.pak", "ED", "out", "MAPS\\\\S"}, {"MAPS\\START.BSP"}},
        {{tovrak, "game.pak", "P", "music.ogg", ""}, {}}, // P takes one name
        {{tovrak, "game.pak", "ED", ""}, {}},             // a directory: the shell's own
        {{tovrak, "game.pak", "GL", ""}, {}},             // a file: the shell's own
        {{tovrak, "game.pak", "C", ""}, {}},
        {{tovrak, "missing.pak", "E", ""}, {}},
        {{tovrak, "game.pak", "E", "nothing"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[2] + " " + c.words.back());
        EXPECT_EQ(complete(c.words), c.want);
    }
}

TEST_F(Completion, OffersAGrpArchivesNumberedNamesToEAndItsStoredNamesToLAndP) {
    fixtures::Bytes data(60, 3);
    ASSERT_TRUE(fixtures::write_file(
        dir / "Duke3D.GRP",
        fixtures::build_grp({{"GAME.CON", data}, {"TILES000.ART", data}, {"TILES001.ART", data}})));
    struct Case {
        Words words;
        Words want;
    } cases[] = {
        {{tovrak, "Duke3D.GRP", "E", ""}, {"duke3d\\"}},
        {{tovrak, "Duke3D.GRP", "E", "DUKE3D\\\\"}, {"DUKE3D\\file1", "DUKE3D\\file2", "DUKE3D\\file3"}},
        {{tovrak, "Duke3D.GRP", "ED", "out", "duke3d\\\\file3"}, {"duke3d\\file3"}},
        {{tovrak, "Duke3D.GRP", "E", "TILES"}, {}},
        {{tovrak, "Duke3D.GRP", "L", "t"}, {"tiles000.art", "tiles001.art"}},
        {{tovrak, "Duke3D.GRP", "P", "G"}, {"GAME.CON"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[2] + " " + c.words.back());
        EXPECT_EQ(complete(c.words), c.want);
    }
}

TEST_F(Completion, OffersNothingWhenTooManyNamesMatch) {
    EXPECT_EQ(complete({tovrak, "game.pak", "E", ""}, "_tovrak_most=3"), Words{});
    EXPECT_EQ(complete({tovrak, "game.pak", "E", "M"}, "_tovrak_most=3").size(), 2u);
}

TEST_F(Completion, IsRegisteredForTovrak) {
    const fixtures::RunResult r = fixtures::run_program(
        "/bin/bash",
        {"--norc", "-c", "source '" TOVRAK_SOURCE_DIR "/completion/tovrak' && complete -p tovrak"});
    EXPECT_EQ(r.out, "complete -F _tovrak tovrak\n");
}

} // namespace
