// Matching the current entry's name against the registered patterns: a star counts only at either end.
#include <cstring>
#include <string_view>

#include "archive/match.h"
#include "archive/veskfs.h"

namespace matching {

bool matches(std::string_view p, std::string_view n) {
    if (p == n) return true;
    if (!p.empty() && p.front() == '*' && n.size() >= p.size() - 1 &&
        n.substr(n.size() - (p.size() - 1)) == p.substr(1))
        return true;
    if (!p.empty() && p.back() == '*' && n.size() >= p.size() - 1 &&
        n.substr(0, p.size() - 1) == p.substr(0, p.size() - 1))
        return true;
    return false;
}

} // namespace matching

int CVeskFiles::IsThisFileToFind() {
    const std::string_view name(FileRec.name.data(), ::strnlen(FileRec.name.data(), FileRec.name.size()));
    for (int k = 0; k < FilesToFind && k < kMaxPatterns; ++k) {
        if (FileToFind[k] != nullptr && matching::matches(FileToFind[k], name)) return 1;
    }
    return 0;
}
