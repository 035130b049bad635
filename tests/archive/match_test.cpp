// Name matching: a star means anything only at the start or the end of a pattern.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/veskfs.h"

namespace {

int match(const char* pattern, const char* name) {
    CVeskFiles v;
    v.FileToFind[0] = pattern;
    v.FilesToFind = 1;
    std::strncpy(v.FileRec.name.data(), name, v.FileRec.name.size() - 1);
    return v.IsThisFileToFind();
}

TEST(NameMatching, FollowsTheStarRulesOfTheExamples) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
    } cases[] = {
        {"ABC.TXT", "ABC.TXT", 1}, {"abc.txt", "ABC.TXT", 0}, {"*.TXT", "DATA\\ABC.TXT", 1}, {"*BC", "ABC", 1},
        {"*.TXT", ".TX", 0},       {"ABC*", "ABCDEF", 1},     {"ABC*", "AB", 0},             {"DATA*", "DATA\\ABC.TXT", 1},
        {"*", "ANY", 1},           {"*", "", 1},              {"*AB*", "XAB*", 1},           {"*AB*", "*ABX", 1},
        {"*AB*", "XABY", 0},       {"A*C", "ABC", 0},         {"A*C", "A*C", 1},             {"A?C", "ABC", 0},
        {"", "", 1},               {"", "A", 0},              {"**", "*X", 1},               {"**", "X*", 1},
        {"**", "XY", 0},           {"ABC*", "DATA\\ABC.TXT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(match(c.pattern, c.name), c.expected);
    }
}

TEST(NameMatching, TriesEveryPatternAndNoneMeansNoMatch) {
    CVeskFiles v;
    std::strcpy(v.FileRec.name.data(), "MAP01");
    EXPECT_EQ(v.IsThisFileToFind(), 0);
    v.FileToFind[0] = "E1M1";
    v.FileToFind[1] = "*01";
    v.FilesToFind = 2;
    EXPECT_EQ(v.IsThisFileToFind(), 1);
    v.FilesToFind = 1;
    EXPECT_EQ(v.IsThisFileToFind(), 0);
}

} // namespace
