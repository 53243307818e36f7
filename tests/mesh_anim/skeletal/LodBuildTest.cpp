// Face reduction along collapse links, including damaged links that cycle.

#include "mesh_anim/skeletal/asset/LodBuild.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Six wedges on points 0..5; each wedge collapses to the one before it.
const std::vector<uint16_t> Points = {0, 1, 2, 3, 4, 5};
const std::vector<uint16_t> Links = {0, 0, 1, 2, 3, 4};

TEST(LodBuild, WedgesCollapseToTheFirstKeptOne)
{
    EXPECT_EQ(CollapseWedge(5, 6, Points, Links), 5); // all points kept
    EXPECT_EQ(CollapseWedge(5, 3, Points, Links), 2);
    EXPECT_EQ(CollapseWedge(5, 1, Points, Links), 0);
    EXPECT_EQ(CollapseWedge(0, 0, Points, Links), 0); // wedge 0 never moves
    // A link past the wedges leads to wedge 0.
    const std::vector<uint16_t> Past = {0, 0, 1, 2, 3, 40};
    EXPECT_EQ(CollapseWedge(5, 3, Points, Past), 0);
    // A wedge index past the wedges reads as 0.
    EXPECT_EQ(CollapseWedge(9, 3, Points, Links), 0);
}

TEST(LodBuild, CyclingLinksEndAtWedgeZero)
{
    // Wedges 3, 4 and 5 point round in a circle: the walk stops.
    const std::vector<uint16_t> Cycle = {0, 0, 1, 5, 3, 4};
    EXPECT_EQ(CollapseWedge(4, 2, Points, Cycle), 0);
    const std::vector<uint16_t> Self = {0, 0, 1, 3, 3, 4};
    EXPECT_EQ(CollapseWedge(3, 2, Points, Self), 0);
    const std::vector<FSkinFace> Faces = {{{3, 4, 5}, 0, 0, 0}, {{0, 1, 2}, 2, 0, 0}};
    TArray<FSkinLodFace> Out;
    CollapseSkinFaces(Faces, {}, Points, Cycle, 2, Out);
    ASSERT_EQ(Out.Num(), 1); // the cycling face collapsed to one wedge
    EXPECT_EQ(Out[0].MaterialIndex, 2);
}

TEST(LodBuild, FacesKeptByLevelAndShape)
{
    const std::vector<FSkinFace> Faces = {
        {{0, 1, 2}, 1, 0, 0}, // kept as it is
        {{3, 4, 5}, 2, 0, 0}, // collapses onto 2, 2, 2: dropped
        {{1, 5, 4}, 3, 0, 0}, // second and third coincide after collapse: kept
        {{0, 1, 2}, 4, 0, 0}, // level above the target: left out
    };
    const std::vector<uint16_t> Levels = {0, 0, 0, 9};
    TArray<FSkinLodFace> Out;
    CollapseSkinFaces(Faces, Levels, Points, Links, 3, Out);
    ASSERT_EQ(Out.Num(), 2);
    EXPECT_EQ(Out[0].MaterialIndex, 1);
    EXPECT_EQ(Out[1].Wedges[0], 1);
    EXPECT_EQ(Out[1].Wedges[1], 2);
    EXPECT_EQ(Out[1].Wedges[2], 2);
}
} // namespace
