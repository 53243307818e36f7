// The triangle strip generator: every triangle kept with its winding, in
// one stitched strip or a reordered list.

#include "platform/tristrip/TriStrip.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace
{
using FTriangles = std::multiset<std::array<uint16_t, 3>>;

// Puts a triangle in a form that can be compared: degenerate ones are dropped and the rest are
// rotated until the smallest index leads. Rotation keeps the winding, so 2,1,3 becomes 1,3,2 and
// stays different from the flipped 1,2,3.
void AddTriangle(FTriangles& Out, uint16_t A, uint16_t B, uint16_t C)
{
    if (A == B || B == C || A == C)
        return;
    std::array<uint16_t, 3> T{A, B, C};
    while (T[0] > T[1] || T[0] > T[2])
        T = {T[1], T[2], T[0]};
    Out.insert(T);
}

// One or two indices left over after the last full triple are ignored.
FTriangles FromList(const std::vector<uint16_t>& Indices)
{
    FTriangles Out;
    for (size_t I = 0; I + 2 < Indices.size(); I += 3)
        AddTriangle(Out, Indices[I], Indices[I + 1], Indices[I + 2]);
    return Out;
}

// Every second triangle of a strip has its first two indices swapped back to restore the winding.
// For 0,1,2,3 the second triangle is read as 2,1,3. Degenerate stitches count in this alternation
// too.
FTriangles FromStrip(const std::vector<uint16_t>& Indices)
{
    FTriangles Out;
    for (size_t I = 0; I + 2 < Indices.size(); ++I)
        if (I % 2 == 0)
            AddTriangle(Out, Indices[I], Indices[I + 1], Indices[I + 2]);
        else
            AddTriangle(Out, Indices[I + 1], Indices[I], Indices[I + 2]);
    return Out;
}
} // namespace

TEST(TriStrip, AQuadBecomesFourIndices)
{
    const std::vector<uint16_t> Quad{0, 1, 2, 2, 1, 3};
    const auto Groups = tristrip::GenerateStrips(Quad.data(), Quad.size());
    ASSERT_EQ(Groups.size(), 1u);
    EXPECT_EQ(Groups[0].Type, tristrip::EPrimitiveType::Strip);
    EXPECT_EQ(Groups[0].Indices.size(), 4u);
    EXPECT_EQ(FromStrip(Groups[0].Indices), FromList(Quad));
}

TEST(TriStrip, DisjointPiecesAreStitchedWithTheirWindingKept)
{
    // Two separate quads and a lone triangle, and a degenerate triangle that goes.
    const std::vector<uint16_t> Pieces{0, 1, 2, 2, 1, 3, 10, 11, 12, 12, 11, 13, 20, 21, 22, 5, 5, 6};
    const auto Strip = tristrip::GenerateStrips(Pieces.data(), Pieces.size());
    ASSERT_EQ(Strip.size(), 1u);
    const FTriangles Expected = FromList(Pieces);
    // Six triples go in, and 5,5,6 drops out.
    EXPECT_EQ(Expected.size(), 5u);
    EXPECT_EQ(FromStrip(Strip[0].Indices), Expected);

    // With the first option off the pieces are not stitched, which leaves one group for each of
    // the two quads and the lone triangle.
    const auto Separate = tristrip::GenerateStrips(Pieces.data(), Pieces.size(), {false, false});
    EXPECT_EQ(Separate.size(), 3u);

    const auto List = tristrip::GenerateStrips(Pieces.data(), Pieces.size(), {true, true});
    ASSERT_EQ(List.size(), 1u);
    EXPECT_EQ(List[0].Type, tristrip::EPrimitiveType::List);
    EXPECT_EQ(FromList(List[0].Indices), Expected);
}

TEST(TriStrip, NothingToStripGivesNoGroups)
{
    // 1,1,2 is degenerate and the 7 is an incomplete triple.
    const std::vector<uint16_t> Degenerate{1, 1, 2, 7};
    EXPECT_TRUE(tristrip::GenerateStrips(Degenerate.data(), Degenerate.size()).empty());
    EXPECT_TRUE(tristrip::GenerateStrips(nullptr, 0).empty());
}
