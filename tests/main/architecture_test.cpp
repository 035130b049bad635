// README's drawing of the folders against cmake/layers.cmake, which the build and the layer check read: a
// folder or an arrow changed in one and not in the other fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

using Arrows = std::map<std::string, std::set<std::string>>;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> words_of(const std::string& list, const std::regex& word) {
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator(); ++it)
        out.insert((*it)[0]);
    return out;
}

Arrows layers() {
    const std::string text = read_text(TOVRAK_SOURCE_DIR "/cmake/layers.cmake");
    const std::regex row(R"(set\(TOVRAK_USES_(\w+) ([^)]*)\))");
    Arrows out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = words_of((*it)[2], std::regex(R"([a-z]+)"));
    return out;
}

// The drawing: a folder's line ("  NAME/  what it holds"), its arrow on that line ("-> a, b"), on a line
// below ("|  -> a, b", or "|  NAME -> a, b" under folders drawn together), or "uses nothing of ours".
Arrows drawn() {
    const std::string readme = read_text(TOVRAK_SOURCE_DIR "/README.md");
    const std::size_t section = readme.find("## Architecture");
    const std::size_t open = readme.find("```\n", section);
    const std::size_t close = readme.find("```\n", open + 4);
    std::istringstream block(readme.substr(open + 4, close - open - 4));
    const std::regex folder(R"(^  ([a-z]+)/ )");
    const std::regex arrow(R"(^\s+\|\s+(?:([a-z]+) )?-> (.*)$)");
    const std::regex listed(R"([a-z]+)");
    Arrows out;
    std::set<std::string> pending; // the folders drawn since the last arrow
    std::string line;
    std::smatch m;
    while (std::getline(block, line)) {
        if (std::regex_search(line, m, folder)) {
            pending.insert(m[1]);
            out[m[1]];
        }
        if (std::regex_search(line, m, arrow)) {
            for (const std::string& f : m[1].matched ? std::set<std::string>{m[1]} : pending)
                out[f] = words_of(m[2], listed);
            if (m[1].matched)
                pending.erase(m[1]);
            else
                pending.clear();
        } else if (const std::size_t at = line.find("-> "); at != std::string::npos) {
            out[*pending.rbegin()] = words_of(line.substr(at + 3), listed);
            pending.clear();
        } else if (line.find("uses nothing of ours") != std::string::npos) {
            pending.clear();
        }
    }
    return out;
}

TEST(Architecture, ReadmeDrawsEveryFolderWithTheArrowsOfTheLayers) {
    const Arrows want = layers();
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(drawn(), want);
}

} // namespace
