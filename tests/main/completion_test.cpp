// Bash completion: the script sourced into bash, asked as the shell asks it (COMP_WORDS, COMP_CWORD),
// with the real binary listing the archive.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/fixtures.h"
#include "tests/fixtures/process.h"

namespace {

using Words = std::vector<std::string>;

// A word in single quotes for the shell, a quote of its own included.
std::string single_quoted(const std::string& w) {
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
                                                               {"#20", {}},
                                                               {"#2", {}},
                                                           })));
    }

    // The candidates that the completion function leaves, one per line; `setup` runs first in the shell.
    Words complete(const Words& words, const std::string& setup = ":") {
        // As bash calls it: the line up to the cursor, the words, and the word being completed as $2.
        std::string line;
        for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
        // Readline replaces the text after an open quote.
        const std::string& last = words.back();
        const std::string replaced =
            !last.empty() && (last[0] == '\'' || last[0] == '"') ? last.substr(1) : last;
        std::string script =
            "source '" TOVRAK_SOURCE_DIR "/completion/tovrak' || exit 9; " + setup + "; COMP_WORDS=(";
        for (const std::string& w : words) script += single_quoted(w) + " ";
        script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; COMP_LINE=" + single_quoted(line) +
                  "; COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _tovrak tovrak " + single_quoted(replaced) +
                  " x; printf '%s\\n' \"${COMPREPLY[@]}\"";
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
    EXPECT_EQ(complete({tovrak, "game.pak", ""}),
              (Words{"C", "E", "ED", "EF", "GL", "L", "P", "X", "B", "R", "A", "D", "N"}));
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
        // Replies as the shell inserts them, quoted; after E in the stored form that E compares.
        {{tovrak, "game.pak", "E", ""},
         {"MAPS\\\\", "Music.OGG", "$'\\201BER.TXT'", "$'TAB\\tNAME'", "\\#20", "\\#2"}},
        {{tovrak, "game.pak", "e", "m"}, {"maps\\\\", "music.ogg"}},
        {{tovrak, "game.pak", "E", "MAPS\\\\E"}, {"MAPS\\\\E1M1.BSP", "MAPS\\\\E1M2.BSP"}},
        {{tovrak, "game.pak", "p", "maps\\\\s"}, {"maps\\\\start.bsp"}},
        {{tovrak, "game.pak", "P", "'maps\\e1m1"}, {"maps\\e1m1.bsp"}}, // twice stored, offered once
        {{tovrak, "game.pak", "L", "Mu"}, {"Music.OGG"}},
        {{tovrak, "game.pak", "P", "\xC3\xBC"},
         {"\xC3\xBC"
          "BER.TXT"}},
        {{tovrak, "game.pak", "P", "tab"}, {"tab\\?name"}},
        // After E a name typed in L's form completes to the stored name that E compares, given whole.
        {{tovrak, "game.pak", "E", "\xC3\xBC"}, {"$'\\201BER.TXT'"}},
        {{tovrak, "game.pak", "ED", "out",
          "\xC3\xBC"
          "b"},
         {"$'\\201ber.txt'"}},
        // P reads "#" and digits as a number: "#20*" picks entry #20, and "#2*" would pick it too, so the
        // entry named #2 is not offered after P.
        {{tovrak, "game.pak", "P", "\\#"}, {"\\#20\\*"}},
        {{tovrak, "game.pak", "L", "\\#"}, {"\\#20", "\\#2"}},
        {{tovrak, "game.pak", "ED", "out", "MAPS\\\\S"}, {"MAPS\\\\START.BSP"}},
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
        {{tovrak, "Duke3D.GRP", "E", ""}, {"duke3d\\\\"}},
        {{tovrak, "Duke3D.GRP", "E", "DUKE3D\\\\"},
         {"DUKE3D\\\\file1", "DUKE3D\\\\file2", "DUKE3D\\\\file3"}},
        {{tovrak, "Duke3D.GRP", "ED", "out", "duke3d\\\\file3"}, {"duke3d\\\\file3"}},
        {{tovrak, "Duke3D.GRP", "E", "TILES"}, {}},
        {{tovrak, "Duke3D.GRP", "L", "t"}, {"tiles000.art", "tiles001.art"}},
        {{tovrak, "Duke3D.GRP", "P", "G"}, {"GAME.CON"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[2] + " " + c.words.back());
        EXPECT_EQ(complete(c.words), c.want);
    }
}

TEST_F(Completion, RunsNothingToReadAWord) {
    // A command substitution in the archive word is never run, and no names are offered for it.
    EXPECT_EQ(complete({tovrak, "$(touch ran)game.pak", "E", ""}), Words{});
    EXPECT_EQ(complete({tovrak, "`touch ran`game.pak", "E", ""}), Words{});
    EXPECT_EQ(complete({tovrak, "game.pak", "E", "$(touch ran)"}), Words{});
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
    // A variable is read, not run.
    EXPECT_EQ(complete({tovrak, "$D/game.pak", "E", "Mu"}, "D=" + dir.path()), Words{"Music.OGG"});
}

TEST_F(Completion, TheStoredListingGivesEachMatchingNameAsStoredAndAZeroByte) {
    struct Case {
        std::vector<std::string> names;
        std::string out;
    } cases[] = {
        {{"mu*"}, std::string("Music.OGG") + '\0'},
        {{"\x81*"},
         std::string("\x81"
                     "BER.TXT") +
             '\0'},
        {{"tab\tname"}, std::string("TAB\tNAME") + '\0'},
        {{"\xC3\xBC*"}, ""}, // E compares stored bytes: the UTF-8 of the character is not them
        {{"#2", "music.ogg"}, std::string("Music.OGG") + '\0' + "#2" + '\0'},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {dir / "game.pak", "L0"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const fixtures::RunResult r = fixtures::run_program(tovrak, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out) << c.names[0];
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

namespace {

// An interactive bash 5 on a terminal of its own, with default options and the completion sourced: keys
// are typed into it as a user types them, Tab included, and the words that the completed line passes on
// are given back. What the shell inserts is judged, not only what the completion function answers.
class InteractiveBash {
public:
    InteractiveBash(const std::string& cwd, const std::string& bin_dir) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const std::string slave = ::ptsname(master_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            const int tty = ::open(slave.c_str(), O_RDWR);
            if (tty < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
            const winsize size{.ws_row = 50, .ws_col = 500, .ws_xpixel = 0, .ws_ypixel = 0};
            ::ioctl(tty, TIOCSWINSZ, &size);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            const std::string path = "PATH=" + bin_dir + ":/usr/bin:/bin";
            const std::string home = "HOME=" + cwd;
            char* env[] = {const_cast<char*>(path.c_str()),
                           const_cast<char*>(home.c_str()),
                           const_cast<char*>("TERM=dumb"),
                           const_cast<char*>("PS1=$ "),
                           const_cast<char*>("INPUTRC=/dev/null"),
                           const_cast<char*>("LANG=C.UTF-8"),
                           nullptr};
            ::execle("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr), env);
            ::_exit(127);
        }
        type("source '" TOVRAK_SOURCE_DIR "/completion/tovrak'; W=" + cwd + "\r");
    }
    ~InteractiveBash() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    InteractiveBash(const InteractiveBash&) = delete;
    InteractiveBash& operator=(const InteractiveBash&) = delete;

    bool ok() const { return pid_ > 0; }

    // Types `keys` (a Tab completes), then runs the line with printf in front of it, so that each word the
    // shell would pass on comes back on a line of its own. Empty on a line that does not end (an open
    // quote).
    Words words_of(const std::string& keys) {
        ++round_;
        const std::string end = "@@END" + std::to_string(round_) + "@@";
        type(keys + "\x01printf '@@%s@@\\n' \x05; echo " + end + "\r");
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find("\n" + end + "\r") == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{.fd = master_, .events = POLLIN, .revents = 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        Words words;
        if (seen.find("\n" + end + "\r") == std::string::npos) {
            type("\x03");
            return words;
        }
        std::size_t at = 0;
        while ((at = seen.find("\n@@", at)) != std::string::npos) {
            const std::size_t stop = seen.find("@@\r", at + 3);
            if (stop == std::string::npos) break;
            if (seen.compare(at + 1, end.size(), end) != 0)
                words.push_back(seen.substr(at + 3, stop - at - 3));
            at = stop;
        }
        return words;
    }

private:
    void type(const std::string& keys) {
        if (master_ >= 0) (void)!::write(master_, keys.data(), keys.size());
    }
    int master_ = -1;
    pid_t pid_ = -1;
    int round_ = 0;
};

// Names a shell mangles, each with bytes of its own, so that the entry a completed word finds is known.
const std::vector<std::string> kHostileNames = {"MAP01",
                                                "a&b.txt",
                                                "back\\\\x",
                                                "b${HOME}c",
                                                "B$(id)",
                                                "~/x",
                                                "#20",
                                                "#2",
                                                "maps:1",
                                                "a=b.lmp",
                                                "\x81"
                                                "ber",
                                                "it's",
                                                "q\"d!",
                                                "TAB\tNAME",
                                                "Lev\\ONE",
                                                "z=z",
                                                "c$'d"};

class CompletionInTheShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<fixtures::Entry> entries;
        for (const std::string& name : kHostileNames)
            entries.push_back({name, fixtures::bytes_of("<" + name + ">")});
        ASSERT_TRUE(fixtures::write_file(dir / "g.pak", fixtures::build_quake_pak(entries)));
        ASSERT_TRUE(fixtures::write_file(dir / "maps:1.pak", fixtures::build_quake_pak(entries)));
        // A local directory of an entry's name: entry names are not paths.
        std::filesystem::create_directory(dir / "MAP01");
        std::filesystem::create_directory(dir / "~");
        ASSERT_TRUE(fixtures::write_file(dir / "~/t.pak",
                                         fixtures::build_quake_pak({{"TILDE.LMP", fixtures::Bytes(60, 1)}})));
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::create_symlink(TOVRAK_BINARY, dir / "bin/tovrak");
    }
    fixtures::TempDir dir;
};

TEST_F(CompletionInTheShell, ACompletedNameIsTheEntrysNameAndFindsItWithThatCommand) {
    InteractiveBash bash(dir.path(), dir / "bin");
    ASSERT_TRUE(bash.ok());
    struct Case {
        std::string keys; // typed after "tovrak "
        std::string name; // the entry the last word must find
    };
    const std::vector<Case> cases = {
        {"g.pak P MAP0\t", "MAP01"},
        {"g.pak P a\\&\t", "a&b.txt"},
        {"g.pak P back\\\\\\\\\t", "back\\\\x"},
        {"g.pak P b\\$\\{\t", "b${HOME}c"},
        {"g.pak E B\\$\\(\t", "B$(id)"},
        {"g.pak P \\~\t", "~/x"},
        {"g.pak P '~\t", "~/x"},
        {"g.pak P \"it\t", "it's"},
        {"g.pak P 'it\t", "it's"},
        {"g.pak P q\t", "q\"d!"},
        {"g.pak E \"q\t", "q\"d!"},
        {"g.pak P \\#20\t", "#20"},
        {"g.pak P maps:\t", "maps:1"},
        {"g.pak E a=\t", "a=b.lmp"},
        {"g.pak P c\\$'\t", "c$'d"}, // an escaped $ before a quote does not start $'...'
        {"g.pak E z\t", "z=z"},
        {"maps:1.pak P MAP0\t", "MAP01"},
        {"'maps:1.pak' E MAP0\t", "MAP01"},
        {"$W/g.pak P MAP0\t", "MAP01"},
        {"\"$W\"/g.pak E MAP0\t", "MAP01"},
        {"g.pak P \xC3\xBC\t", "\x81"
                               "ber"},
        {"g.pak E $'\\201\t", "\x81"
                              "ber"},
        {"g.pak E \xC3\xBC\t", "\x81"
                               "ber"},
        {"g.pak E T\t", "TAB\tNAME"},
        {"g.pak L \xC3\xBC\t", "\x81"
                               "ber"},
        {"g.pak L a\\&\t", "a&b.txt"},
        {"g.pak P Lev\tO\t", "Lev\\ONE"},
        {"g.pak ED out Lev\tO\t", "Lev\\ONE"},
    };
    // The archive word as the shell reads it: an escaped or quoted ~ is a directory named ~, a bare one
    // the home directory (here the test's directory, which holds no t.pak).
    EXPECT_EQ(bash.words_of("tovrak \\~/t.pak P T\t"), (Words{"tovrak", "~/t.pak", "P", "TILDE.LMP"}));
    EXPECT_EQ(bash.words_of("tovrak '~/t.pak' P T\t"), (Words{"tovrak", "~/t.pak", "P", "TILDE.LMP"}));
    EXPECT_EQ(bash.words_of("tovrak ~/t.pak P T\t"), (Words{"tovrak", dir / "t.pak", "P", "T"}));
    // Where a word is a local path, the shell's own file and directory completion stays.
    EXPECT_EQ(bash.words_of("tovrak g.pak ED MAP0\t"), (Words{"tovrak", "g.pak", "ED", "MAP01/"}));
    EXPECT_EQ(bash.words_of("tovrak g.pak GL MAP0\t"), (Words{"tovrak", "g.pak", "GL", "MAP01/"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const Words words = bash.words_of("tovrak " + c.keys);
        ASSERT_GE(words.size(), 4u) << "the line did not end";
        std::string shown;
        for (const std::string& w : words) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(words[0], "tovrak");
        const std::string& command = words[2];
        std::vector<std::string> args(words.begin() + 1, words.end());
        args[0] = dir / "g.pak";
        if (command == "L") {
            const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, args);
            EXPECT_EQ(r.lines().size(), 1u) << r.out;
            EXPECT_EQ(r.exit_code, 0);
        } else if (command == "P") {
            const fixtures::RunResult r = fixtures::run_program(TOVRAK_BINARY, args);
            EXPECT_EQ(r.out, "<" + c.name + ">") << words.back();
        } else {
            // E and ED extract nothing they are not asked for: the word matches that entry and no other.
            const fixtures::RunResult listed =
                fixtures::run_program(TOVRAK_BINARY, {args[0], "L0", words.back()});
            EXPECT_EQ(listed.out, c.name + std::string(1, '\0')) << words.back();
        }
    }
}

} // namespace
