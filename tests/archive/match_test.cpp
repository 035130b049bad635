// Name matching: a star means anything only at the start or the end of a pattern.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "archive/veskfs.h"

namespace {

void set_name(CVeskFiles& v, const char* name) {
    std::snprintf(v.FileRec.name.data(), v.FileRec.name.size(), "%s", name);
}

// A fresh object for each call keeps patterns and counts of earlier calls out of the result; with
// FilesToFind at 1, only slot 0 is in use.
int match(const char* pattern, const char* name) {
    auto v = std::make_unique<CVeskFiles>();
    v->FileToFind[0] = pattern;
    v->FilesToFind = 1;
    set_name(*v, name);
    return v->IsThisFileToFind();
}

// Only one star acts at a time, and a second one is compared as a plain character. "*AB*" takes
// "XAB*" through its first star, with "AB*" as the literal end, and "*ABX" through its last star,
// with "*AB" as the literal start. "XABY" fits neither reading.
TEST(NameMatching, FollowsTheStarRulesOfTheExamples) {
    struct Case {
        const char* pattern;
        const char* name;
        int expected;
        // clang-format off
    } cases[] = {
        {"ABC.TXT", "ABC.TXT", 1}, {"abc.txt", "ABC.TXT", 0}, {"*.TXT", "DATA\\ABC.TXT", 1}, {"*BC", "ABC", 1},
        {"*.TXT", ".TX", 0},       {"ABC*", "ABCDEF", 1},     {"ABC*", "AB", 0},             {"DATA*", "DATA\\ABC.TXT", 1},
        {"*", "ANY", 1},           {"*", "", 1},              {"*AB*", "XAB*", 1},           {"*AB*", "*ABX", 1},
        {"*AB*", "XABY", 0},       {"A*C", "ABC", 0},         {"A*C", "A*C", 1},             {"A?C", "ABC", 0},
        {"", "", 1},               {"", "A", 0},              {"**", "*X", 1},               {"**", "X*", 1},
        {"**", "XY", 0},           {"ABC*", "DATA\\ABC.TXT", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(match(c.pattern, c.name), c.expected);
    }
}

TEST(NameMatching, TriesEveryPatternAndNoneMeansNoMatch) {
    auto v = std::make_unique<CVeskFiles>();
    set_name(*v, "MAP01");
    EXPECT_EQ(v->IsThisFileToFind(), 0);
    v->FileToFind[0] = "E1M1";
    v->FileToFind[1] = "*01";
    v->FilesToFind = 2;
    EXPECT_EQ(v->IsThisFileToFind(), 1);
    // "*01" is still in slot 1, but lowering the count to 1 must put it out of use.
    v->FilesToFind = 1;
    EXPECT_EQ(v->IsThisFileToFind(), 0);
    // A name of the full 255 characters is compared whole, at both ends.
    const std::string longest = "DATA\\" + std::string(246, 'N') + ".TXT";
    // 5 for "DATA\", 246 for the N's and 4 for ".TXT" make 255.
    ASSERT_EQ(longest.size(), 255u);
    set_name(*v, longest.c_str());
    v->FilesToFind = 1;
    for (const char* pattern : {longest.c_str(), "*.TXT", "DATA\\N*", "*"}) {
        v->FileToFind[0] = pattern;
        EXPECT_EQ(v->IsThisFileToFind(), 1) << pattern;
    }
    // The name ends in "N.TXT", one character short of this tail, so the match has to fail at the
    // very end.
    v->FileToFind[0] = "*N.TXTX";
    EXPECT_EQ(v->IsThisFileToFind(), 0);
}

} // namespace
