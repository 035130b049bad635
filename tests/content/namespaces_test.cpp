// The marker scan: namespaces by their start and end markers (and the inner F1/P1 pairs), maps by their
// marker and lumps, in both the binary and the text form.
#include <gtest/gtest.h>

#include "content/namespaces.h"

namespace {

using namespace content;

TEST(Namespaces, MarkersAndMapsPlaceEveryLump) {
    const std::vector<std::string_view> names = {
        "PLAYPAL",  "S_START", "TROOA1",   "S_END",   "F_START", "F1_START", "FLOOR0_1",
        "F1_END",   "NUKAGE1", "ff_end",   "MAP01",   "THINGS",  "LINEDEFS", "SIDEDEFS",
        "BLOCKMAP", "E1M1",    "TEXTMAP",  "ZNODES",  "ENDMAP",  "DEMO1",    "PP_START",
        "WALL00",   "P_END",   "GL_MAP01", "GL_VERT", "GL_SEGS", "STBAR"};
    std::vector<Placement> p;
    scan_namespaces(names, p);
    ASSERT_EQ(p.size(), names.size());
    const auto space = [&](std::size_t k) { return p[k].space; };
    EXPECT_EQ(space(0), Namespace::Global);
    EXPECT_EQ(space(2), Namespace::Sprites);
    EXPECT_TRUE(p[1].marker && p[3].marker);
    EXPECT_EQ(space(6), Namespace::Flats);
    EXPECT_EQ(space(8), Namespace::Flats) << "F1_END does not close F_START";
    EXPECT_TRUE(p[9].marker);
    for (std::size_t k = 10; k <= 14; ++k) EXPECT_EQ(p[k].map, 10u) << names[k];
    EXPECT_TRUE(p[10].marker);
    for (std::size_t k = 15; k <= 18; ++k) EXPECT_EQ(p[k].map, 15u) << names[k];
    EXPECT_EQ(p[19].map, kNoMap);
    EXPECT_EQ(space(19), Namespace::Global);
    EXPECT_EQ(space(21), Namespace::Patches) << "PP_START is closed by P_END";
    for (std::size_t k = 23; k <= 25; ++k) EXPECT_EQ(p[k].map, 23u) << names[k];
    EXPECT_EQ(space(26), Namespace::Global);
    EXPECT_EQ(p[26].map, kNoMap);
}

} // namespace
