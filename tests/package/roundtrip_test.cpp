// End to end on real data: GL lists an installed WAD into a text file, EF extracts what that list names, and
// every file on disk is compared byte for byte with the lump that the WAD's own directory, read here
// independently of the program, says it should hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/process.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const fs::path kWadDir = "/usr/share/games/doom";

struct Lump {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The WAD header is "IWAD" or "PWAD", the entry count and the directory offset; each 16-byte entry holds the
// lump's offset, its size and an 8-byte name padded with NULs.
std::vector<Lump> wad_directory(const Bytes& wad) {
    std::vector<Lump> lumps;
    if (wad.size() < 12) return lumps;
    const std::uint32_t count = le32(wad, 4);
    const std::uint32_t dir = le32(wad, 8);
    if (dir > wad.size() || count > (wad.size() - dir) / 16) return lumps;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::size_t at = dir + std::size_t{16} * k;
        Lump lump;
        lump.offset = le32(wad, at);
        lump.size = le32(wad, at + 4);
        for (std::size_t c = 0; c < 8 && wad[at + 8 + c] != 0; ++c)
            lump.name.push_back(static_cast<char>(wad[at + 8 + c]));
        lumps.push_back(lump);
    }
    return lumps;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Where the program puts an entry: its upper-cased name, each backslash a directory level, blanks as '_'.
// Returns an empty path for a name that must not be extracted (rooted, drive prefix, a ".." level).
fs::path host_path(const std::string& stored) {
    std::string name = upper(stored);
    for (char& c : name) {
        if (c == '/') c = '\\';
        if (c == ' ') c = '_';
    }
    if (name.empty() || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return {};
    fs::path path;
    std::size_t from = 0;
    while (true) {
        const std::size_t to = name.find('\\', from);
        const std::string level = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (level == "..") return {};
        path /= level;
        if (to == std::string::npos) break;
        from = to + 1;
    }
    return path;
}

// Runs the program in `dir` with stdin empty and the transcript in `transcript`; returns its exit code.
int run_tovrak(const fs::path& dir, const std::vector<std::string>& args, const fs::path& transcript) {
    std::vector<std::string> words{TOVRAK_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class RealWad : public testing::TestWithParam<const char*> {};

TEST_P(RealWad, ListThenExtractFromTheListGivesEveryLumpByteForByte) {
    const fs::path wad_path = kWadDir / GetParam();
    if (!fs::exists(wad_path)) GTEST_SKIP() << wad_path << " is not installed";
    const Bytes wad = read_file(wad_path);
    const std::vector<Lump> lumps = wad_directory(wad);
    ASSERT_FALSE(lumps.empty()) << wad_path << " has no directory";
    const bool iwad = wad[0] == 'I';

    fixtures::TempDir tmp;
    ASSERT_FALSE(tmp.root().empty());
    const fs::path work = tmp.root() / "work";
    fs::create_directory(work);
    const fs::path transcript = tmp.root() / "transcript.txt";

    EXPECT_EQ(run_tovrak(work, {wad_path.string(), "C"}, transcript), iwad ? 3 : 4);

    ASSERT_EQ(run_tovrak(work, {wad_path.string(), "GL", "list.txt"}, transcript), 0);
    const std::vector<std::string> listed = read_lines(work / "list.txt");
    ASSERT_EQ(listed.size(), lumps.size());
    for (std::size_t k = 0; k < lumps.size(); ++k) {
        ASSERT_EQ(listed[k], upper(lumps[k].name)) << "list line " << k + 1;
    }

    ASSERT_EQ(run_tovrak(work, {wad_path.string(), "EF", "list.txt"}, transcript), 1);

    // Each extraction replaces the file an earlier entry of the same name wrote, so the last one stays.
    std::map<fs::path, const Lump*> expected;
    for (const Lump& lump : lumps) {
        const fs::path path = host_path(lump.name);
        if (!path.empty()) expected[path] = &lump;
    }
    std::vector<std::string> missing;
    std::vector<std::string> different;
    for (const auto& [path, lump] : expected) {
        ASSERT_LE(lump->offset, wad.size());
        ASSERT_LE(lump->size, wad.size() - lump->offset) << lump->name << " lies past the WAD's end";
        const fs::path file = work / path;
        if (!fs::is_regular_file(file)) {
            missing.push_back(lump->name);
            continue;
        }
        const Bytes got = read_file(file);
        const auto from = wad.begin() + static_cast<std::ptrdiff_t>(lump->offset);
        if (!std::equal(got.begin(), got.end(), from, from + static_cast<std::ptrdiff_t>(lump->size)))
            different.push_back(lump->name);
    }
    auto some = [](const std::vector<std::string>& names) {
        std::string out;
        for (std::size_t k = 0; k < names.size() && k < 12; ++k) out += " " + names[k];
        return out + (names.size() > 12 ? " ..." : "");
    };
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << expected.size()
                                 << " listed names were not extracted:" << some(missing);
    EXPECT_TRUE(different.empty()) << different.size()
                                   << " files differ from the last lump of their name:" << some(different);

    // Nothing else was written: only the list and the extracted files are below the working directory.
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        if (!entry.is_directory()) found.insert(fs::relative(entry.path(), work));
    }
    std::set<fs::path> want_files{"list.txt"};
    for (const auto& item : expected) want_files.insert(item.first);
    EXPECT_EQ(found, want_files);
}

INSTANTIATE_TEST_SUITE_P(Installed, RealWad, testing::Values("freedoom2.wad", "freedm.wad", "freedoom1.wad"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
