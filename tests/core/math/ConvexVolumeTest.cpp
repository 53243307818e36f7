/*
 * Checks convex volumes with six planes and eight corners, which are derived from a projection
 * matrix, and the overlap of flat quads. Both helpers below build a matrix whose clip space is a
 * known shape, and ComputeFrustumCorners turns it into corners, planes and a bounding sphere with
 * values that can be worked out by hand. The point and overlap tests then run on those volumes.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/math/MathTestUtil.h"

namespace
{
// The volume whose clip space is the box Min..Max: x and y map to [-1, 1],
// z to [0, 1].
FConvexVolume BoxVolume(const FVector& Min, const FVector& Max)
{
    // Max must exceed Min on every axis, since the scale divides by the extents.
    const FVector Center = (Min + Max) * 0.5f;
    const FVector Half = (Max - Min) * 0.5f;
    // Moves first, then scales. For the box 0 to 2, X = 2 becomes (2 - 1) / 1 = 1 and Z = 2
    // becomes (2 - 0) / 2 = 1.
    const FMatrix M = MakeTranslationMatrix(FVector(-Center.X, -Center.Y, -Min.Z)) *
                      MakeScaleMatrix(FVector(1 / Half.X, 1 / Half.Y, 1 / (Max.Z - Min.Z)));
    FConvexVolume Volume;
    ComputeFrustumCorners(M, Volume);
    return Volume;
}

// A perspective projection looking along +Z: 90 degrees, near 1, far 10.
FMatrix Perspective()
{
    const float Near = 1, Far = 10;
    // Points are row vectors, so the last column makes W equal to Z. Depth is (Z * 10/9 - 10/9) /
    // Z, which gives 0 at Z = 1 and 1 at Z = 10.
    return FMatrix::FromRows(FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0), FPlane(0, 0, Far / (Far - Near), 1),
                             FPlane(0, 0, -Near * Far / (Far - Near), 0));
}
} // namespace

TEST(ConvexVolume, FrustumCornersPlanesAndBounds)
{
    FConvexVolume Volume;
    ComputeFrustumCorners(Perspective(), Volume);

    // Corners come in pairs, the near one at the even index and its far partner after it. At 90
    // degrees the half width equals Z, hence 1 on the near plane and 10 on the far one.
    const FVector Expected[8] = {{1, 1, 1},   {10, 10, 10},   {-1, 1, 1}, {-10, 10, 10},
                                 {-1, -1, 1}, {-10, -10, 10}, {1, -1, 1}, {10, -10, 10}};
    for (int I = 0; I < 8; ++I)
    {
        EXPECT_TRUE(VectorNear(Volume.Corners[I], Expected[I], 1e-4f)) << "corner " << I;
        EXPECT_LE((Volume.Corners[I] - FVector(Volume.Bounds)).Length(), Volume.Bounds.W);
    }
    // The sphere is centred midway between the near and far planes, (1 + 10) / 2.
    EXPECT_TRUE(VectorNear(FVector(Volume.Bounds), FVector(0, 0, 5.5f), 1e-4f));

    // Planes are unit and face inward, in the order right, left, top, bottom, far, near.
    const float H = 0.70710678f;
    // A point's distance is its dot product with the normal minus W. At Z = 5 the far plane gives
    // -5 + 10 = 5 and the near plane 5 - 1 = 4, both positive inside. The side planes pass through
    // the eye at the origin, so their W is 0.
    const FPlane Planes[6] = {FPlane(-H, 0, H, 0), FPlane(H, 0, H, 0),    FPlane(0, H, H, 0),
                              FPlane(0, -H, H, 0), FPlane(0, 0, -1, -10), FPlane(0, 0, 1, 1)};
    for (int I = 0; I < 6; ++I)
    {
        EXPECT_TRUE(VectorNear(Volume.Planes[I], Planes[I], 1e-5f)) << "plane " << I;
        EXPECT_NEAR(Volume.Planes[I].W, Planes[I].W, 1e-4f) << "plane " << I;
    }

    EXPECT_TRUE(IsPointInsideFrustum(Volume, FVector(0, 0, 5)));
    // At Z = 3 the side planes stand at 3, so 2.9 is just inside and 3.1 below just outside.
    EXPECT_TRUE(IsPointInsideFrustum(Volume, FVector(2.9f, -2.9f, 3)));
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(0, 0, 0.5f))); // before the near plane
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(0, 0, 11)));   // beyond the far plane
    EXPECT_FALSE(IsPointInsideFrustum(Volume, FVector(3.1f, 0, 3))); // right of the right plane
}

TEST(ConvexVolume, InsideMeansStrictlyInFront)
{
    const FConvexVolume Box = BoxVolume(FVector(0, 0, 0), FVector(2, 2, 2));
    EXPECT_TRUE(IsPointInsideFrustum(Box, FVector(1, 1, 1)));
    // Z = 0 lies on the near plane, and a distance of exactly 0 does not count as inside.
    EXPECT_FALSE(IsPointInsideFrustum(Box, FVector(1, 1, 0)));
    EXPECT_FALSE(IsPointInsideFrustum(Box, FVector(2, 1, 1)));
}

TEST(ConvexVolume, OverlapTakesEveryPath)
{
    const FConvexVolume Unit = BoxVolume(FVector(0, 0, 0), FVector(1, 1, 1));
    struct Case
    {
        const char* What;
        FConvexVolume Other;
        bool Expected;
    };
    // The cases need different tests to decide them. For the one behind a plane, the sphere
    // centres are 1.1 apart and the radii about 0.87 each, so the spheres meet and only the plane
    // X = 1 separates the volumes. The crossing bar has its corners at X = -1 and 2, outside the
    // unit box, so looking at corners alone would miss it.
    const Case Cases[] = {
        {"far apart: the bounding spheres miss", BoxVolume(FVector(10, 10, 10), FVector(11, 11, 11)), false},
        {"a corner inside", BoxVolume(FVector(0.5f, 0.5f, 0.5f), FVector(2, 2, 2)), true},
        {"contained", BoxVolume(FVector(0.25f, 0.25f, 0.25f), FVector(0.75f, 0.75f, 0.75f)), true},
        {"close but behind one plane", BoxVolume(FVector(1.1f, 0, 0), FVector(2.1f, 1, 1)), false},
        // A long bar through the middle: no corner of either lies inside the other.
        {"crossing bars", BoxVolume(FVector(-1, 0.4f, 0.4f), FVector(2, 0.6f, 0.6f)), true},
    };
    for (const Case& C : Cases)
    {
        EXPECT_EQ(ConvexVolumesMayOverlap(Unit, C.Other), C.Expected) << C.What;
        // Swapping matters for the contained box: its corners lie inside Unit, but none of Unit's
        // lie inside it.
        EXPECT_EQ(ConvexVolumesMayOverlap(C.Other, Unit), C.Expected) << C.What << " (swapped)";
    }
}

TEST(ConvexVolume, QuadsOverlap)
{
    // The corners run around the edge, so neighbours in the array share a side.
    auto Square = [](float X0, float Y0, float Size, float Z)
    {
        return std::array<FVector, 4>{FVector(X0, Y0, Z), FVector(X0 + Size, Y0, Z), FVector(X0 + Size, Y0 + Size, Z),
                                      FVector(X0, Y0 + Size, Z)};
    };
    auto Overlap = [](const std::array<FVector, 4>& A, const std::array<FVector, 4>& B)
    {
        // Copies into plain arrays, the form QuadsOverlap is called with.
        const FVector QA[4] = {A[0], A[1], A[2], A[3]};
        const FVector QB[4] = {B[0], B[1], B[2], B[3]};
        return QuadsOverlap(QA, QB);
    };
    EXPECT_TRUE(Overlap(Square(0, 0, 1, 0), Square(0.5f, 0.5f, 1, 0))); // coplanar, overlapping
    EXPECT_FALSE(Overlap(Square(0, 0, 1, 0), Square(2, 0, 1, 0)));      // coplanar, apart
    // Both outlines match exactly, and only the gap of 0.5 in Z keeps them apart.
    EXPECT_FALSE(Overlap(Square(0, 0, 1, 0), Square(0, 0, 1, 0.5f)));   // parallel planes
    // A vertical square through the middle of a horizontal one.
    const std::array<FVector, 4> Wall = {FVector(0.5f, -1, -1), FVector(0.5f, 2, -1), FVector(0.5f, 2, 1),
                                         FVector(0.5f, -1, 1)};
    // The wall cuts the square along X = 0.5 for Y from 0 to 1, though no corner of either touches
    // the other.
    EXPECT_TRUE(Overlap(Square(0, 0, 1, 0), Wall));
    // The same wall moved past the square's edge.
    const std::array<FVector, 4> Beside = {FVector(1.5f, -1, -1), FVector(1.5f, 2, -1), FVector(1.5f, 2, 1),
                                           FVector(1.5f, -1, 1)};
    // At X = 1.5 the wall still crosses the plane Z = 0, so finding corners on both sides of the
    // plane is not enough to report an overlap.
    EXPECT_FALSE(Overlap(Square(0, 0, 1, 0), Beside));
}
