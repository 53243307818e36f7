// Clipping mesh triangles to a projector's volume: outcodes by plane, one
// side plane cutting a triangle into two, six planes at once, triangles
// wholly outside, attributes carried to the crossings, and the 16-bit limit
// of a section's footprint.

#include "render/actors/ProjectorClip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float Near = 1.0f;
constexpr float Far = 100.0f;

FProjectorWorkVertex Clip(float X, float Y, float W, float Fade = 1.0f)
{
    FProjectorWorkVertex V;
    V.X = X;
    V.Y = Y;
    V.W = W;
    V.Fade = Fade;
    V.Position = FVector(X, Y, W);
    return V;
}

TEST(ProjectorClipTest, OutcodesByPlane)
{
    struct FCase
    {
        float X, Y, W;
        uint8_t Expected;
    };
    const FCase Cases[] = {
        {5, 5, 10, 0},
        {-0.0005f, 5, 10, 0}, // within the tolerance
        {-0.01f, 5, 10, PO_Left},
        {10.01f, 5, 10, PO_Right},
        {5, -1, 10, PO_Top},
        {5, 11, 10, PO_Bottom},
        {0.5f, 0.5f, 0.5f, PO_Near},
        {50, 50, 200, PO_Far},
        {-1, -1, 200, PO_Left | PO_Top | PO_Far},
        {NAN, 5, 10, PO_Left | PO_Right}, // never inside
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(ComputeProjectorOutcode(Case.X, Case.Y, Case.W, Near, Far), Case.Expected)
            << Case.X << " " << Case.Y << " " << Case.W;
}

TEST(ProjectorClipTest, OneSidePlaneCutsATriangleIntoTwo)
{
    FProjectorClipper Clipper(Near, Far);
    const int32_t A = Clipper.AddVertex(Clip(-5, 5, 10, 0.0f));
    const int32_t B = Clipper.AddVertex(Clip(5, 2, 10, 1.0f));
    const int32_t C = Clipper.AddVertex(Clip(5, 8, 10, 1.0f));
    Clipper.ClipTriangle(A, B, C);
    ASSERT_EQ(Clipper.FootprintIndices.Num(), 6); // a quadrilateral: two triangles
    EXPECT_EQ(Clipper.FootprintVertices.Num(), 4);
    EXPECT_EQ(Clipper.Vertices.Num(), 5);         // two crossings made
    for (int32_t I = 3; I < Clipper.Vertices.Num(); ++I)
    {
        const FProjectorWorkVertex& V = Clipper.Vertices[I];
        EXPECT_NEAR(V.X, 0.0f, 1e-5f);
        EXPECT_NEAR(V.Fade, 0.5f, 1e-5f); // half way along its edge
        EXPECT_NEAR(V.Position.X, 0.0f, 1e-5f);
        EXPECT_EQ(V.Outcode, 0);
    }
}

TEST(ProjectorClipTest, SixPlanesLeaveAtMostNineVertices)
{
    FProjectorClipper Clipper(Near, Far);
    // A huge triangle crossing every plane of the volume.
    const int32_t A = Clipper.AddVertex(Clip(-100, -100, 0.0f));
    const int32_t B = Clipper.AddVertex(Clip(300, -40, 150.0f));
    const int32_t C = Clipper.AddVertex(Clip(-40, 300, 120.0f));
    Clipper.ClipTriangle(A, B, C);
    EXPECT_GE(Clipper.LargestPolygon, 3);
    EXPECT_LE(Clipper.LargestPolygon, 9);
    EXPECT_EQ(Clipper.FootprintIndices.Num(), 3 * (Clipper.LargestPolygon - 2));
    for (int32_t Work : Clipper.FootprintVertices)
        EXPECT_EQ(Clipper.Vertices[Work].Outcode, 0);
}

TEST(ProjectorClipTest, TrianglesWhollyOutsideOnePlaneProduceNothing)
{
    FProjectorClipper Clipper(Near, Far);
    const int32_t A = Clipper.AddVertex(Clip(5, 5, 200));
    const int32_t B = Clipper.AddVertex(Clip(50, 5, 300));
    const int32_t C = Clipper.AddVertex(Clip(5, 50, 250));
    Clipper.ClipTriangle(A, B, C); // all beyond the far plane
    const int32_t D = Clipper.AddVertex(Clip(-5, 5, 10));
    const int32_t E = Clipper.AddVertex(Clip(-5, 1, 10));
    Clipper.ClipTriangle(D, E, Clipper.AddVertex(Clip(-1, 9, 10)));
    EXPECT_EQ(Clipper.FootprintIndices.Num(), 0);
}

TEST(ProjectorClipTest, ASectionStopsAtTheSixteenBitLimit)
{
    FProjectorClipper Clipper(Near, Far);
    for (int32_t T = 0; T < 22000; ++T)
    {
        const int32_t A = Clipper.AddVertex(Clip(1, 1, 10));
        const int32_t B = Clipper.AddVertex(Clip(2, 1, 10));
        const int32_t C = Clipper.AddVertex(Clip(1, 2, 10));
        Clipper.AddTriangle(A, B, C);
    }
    EXPECT_TRUE(Clipper.Full);
    EXPECT_EQ(Clipper.FootprintVertices.Num(), MaxFootprintVertices);
    EXPECT_EQ(Clipper.FootprintIndices.Num(), MaxFootprintVertices); // whole triangles only
    for (uint16_t Index : Clipper.FootprintIndices)
        EXPECT_LT(Index, MaxFootprintVertices);
}
} // namespace
