/*
 * Exercises the bounding box type, from building and merging to transforming, storing and
 * intersecting, and then bounding spheres and colour addition. A box has no separate flag for
 * being empty: the state is encoded in its X bounds, so each operation has to keep that marker
 * apart from ordinary boxes. Comparisons are exact where the arithmetic is exact in float, and use
 * a tolerance where a rotation brings in rounding.
 */
#include <gtest/gtest.h>

#include "core/math/MathTestUtil.h"

TEST(Box, EmptyMarkerIsMinXMinusMaxXOfOne)
{
    // A default box holds the marker itself, Min.X 1 and Max.X 0.
    FBox Box;
    EXPECT_TRUE(Box.IsEmpty());
    EXPECT_EQ(Box, FBox(FVector(1, 0, 0), FVector(0, 0, 0)));

    // Any box with Min.X - Max.X == 1 counts as empty; adding a point replaces both vectors.
    FBox Odd(FVector(2, 5, 5), FVector(1, 0, 0));
    EXPECT_TRUE(Odd.IsEmpty());
    // If the old bounds were merged instead of replaced, Min would stay at (2, 5, 5).
    Odd.AddPoint(FVector(7, 8, 9));
    EXPECT_EQ(Odd, FBox(FVector(7, 8, 9), FVector(7, 8, 9)));
    EXPECT_FALSE(Odd.IsEmpty());

    Odd.MakeEmpty();
    EXPECT_EQ(Odd, FBox());
}

TEST(Box, BuildingFromPoints)
{
    EXPECT_TRUE(FBox::FromPoints(0, nullptr).IsEmpty());
    EXPECT_EQ(FBox::FromTwoPoints(FVector(3, -1, 2), FVector(-2, 4, 2)), FBox(FVector(-2, -1, 2), FVector(3, 4, 2)));
    const FVector Points[] = {{0, 0, 0}, {5, -5, 1}, {-1, 2, 9}};
    EXPECT_EQ(FBox::FromPoints(3, Points), FBox(FVector(-1, -5, 0), FVector(5, 2, 9)));

    // A single point at Min.X - Max.X == 0 is not empty, and a point box at
    // the empty marker's own corner works too.
    FBox Single = FBox::FromPoints(1, &Points[1]);
    EXPECT_FALSE(Single.IsEmpty());
    // The points are sorted per axis into Min (0, 0, 0) and Max (1, 0, 0), so Min.X - Max.X is -1.
    // Stored in the given order they would read as the empty marker.
    EXPECT_FALSE(FBox::FromTwoPoints(FVector(1, 0, 0), FVector(0, 0, 0)).IsEmpty());

    FVector Center, Half;
    // For X the bounds are -1 and 5, so the centre is 2 and the half size 3.
    FBox::FromPoints(3, Points).CenterAndHalfSize(Center, Half);
    EXPECT_EQ(Center, FVector(2, -1.5f, 4.5f));
    EXPECT_EQ(Half, FVector(3, 3.5f, 4.5f));
}

TEST(Box, ExpandByBox)
{
    const FBox A(FVector(0, 0, 0), FVector(1, 1, 1));
    const FBox B(FVector(-1, 0.5f, 0.5f), FVector(0.5f, 3, 0.75f));
    struct Case
    {
        FBox Box, Other, Expected;
    };
    const Case Cases[] = {
        {FBox(), A, A}, // empty takes the other
        {A, FBox(), A}, // an empty other changes nothing
        {FBox(), FBox(), FBox()},
        {A, B, FBox(FVector(-1, 0, 0), FVector(1, 3, 1))},
    };
    for (const Case& C : Cases)
    {
        // ExpandBoxByBox changes its first argument, so it works on a copy of the const case.
        FBox Box = C.Box;
        ExpandBoxByBox(Box, C.Other);
        EXPECT_EQ(Box, C.Expected);
    }
}

TEST(Box, TransformedByCoordsBoundsTheCorners)
{
    const FBox Box(FVector(0, 0, 0), FVector(1, 2, 3));
    // 16384 is a quarter turn that takes X to Y and Y to -X. The corner (1, 2, 3) lands on (-2, 1,
    // 3), so the old Y extent becomes the X range -2 to 0.
    const FBox Turned = Box.TransformedByCoords(MakeRotationMatrixFromAngles(0, 16384, 0));
    EXPECT_TRUE(VectorNear(Turned.Min, FVector(-2, 0, 0)));
    EXPECT_TRUE(VectorNear(Turned.Max, FVector(0, 1, 3)));

    // The left matrix acts first: scale, then move. Y runs from 0 to 2, becomes 0 to -2 and then 1
    // to -1, so the negative scale swaps the ends and the bounds must be sorted again.
    const FBox Moved =
        Box.TransformedByCoords(MakeScaleMatrix(FVector(2, -1, 1)) * MakeTranslationMatrix(FVector(1, 1, 1)));
    EXPECT_EQ(Moved, FBox(FVector(1, -1, 1), FVector(3, 1, 4)));

    // The marker's two corners taken as points would give a valid box one unit wide, so an empty
    // box must be passed through as empty.
    EXPECT_TRUE(FBox().TransformedByCoords(MakeTranslationMatrix(FVector(5, 5, 5))).IsEmpty());
}

TEST(Box, StoredValidByte)
{
    EXPECT_EQ(FBox().StoredValidByte(), 0);
    EXPECT_EQ(FBox(FVector(0, 0, 0), FVector(1, 1, 1)).StoredValidByte(), 1);

    // A record with valid byte 0 and Min.X 7 loads as empty.
    FBox Loaded(FVector(7, 2, 3), FVector(4, 5, 6));
    // Only the X bounds are overwritten, 7 by 1 and 4 by 0, which writes the marker. Y and Z keep
    // what was loaded.
    Loaded.ApplyStoredValidByte(0);
    EXPECT_EQ(Loaded, FBox(FVector(1, 2, 3), FVector(0, 5, 6)));
    EXPECT_TRUE(Loaded.IsEmpty());

    FBox Kept(FVector(7, 2, 3), FVector(4, 5, 6));
    Kept.ApplyStoredValidByte(1);
    EXPECT_EQ(Kept, FBox(FVector(7, 2, 3), FVector(4, 5, 6)));
}

TEST(Box, SegmentIntersection)
{
    const FBox Box(FVector(0, 0, 0), FVector(1, 1, 1));
    auto Hits = [&](const FVector& Start, const FVector& End)
    {
        // D is the whole step from Start to End, not a unit vector, so parameters 0 to 1 cover
        // exactly the segment.
        const FVector D = End - Start;
        // A zero component gets the inverse 0 instead of infinity. The intersection code must
        // therefore handle segments parallel to a slab without relying on infinities.
        const FVector Inverse(D.X != 0 ? 1 / D.X : 0, D.Y != 0 ? 1 / D.Y : 0, D.Z != 0 ? 1 / D.Z : 0);
        return SegmentIntersectsBox(Box, Start, D, Inverse);
    };
    struct Case
    {
        FVector Start, End;
        bool Expected;
    };
    // In the two cases near the top, the segment reaches X = 0 halfway. Y is then 0.95 + 0.1 =
    // 1.05 in the first and 0.95 + 0.2 = 1.15 in the second, on either side of the limit 1.1.
    const Case Cases[] = {
        {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, true},          // starts inside
        {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},      // straight through
        {{-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, false}, // stops short
        {{-1, 0.5f, 0.5f}, {-2, 0.5f, 0.5f}, false},    // points away
        {{-1, 0.5f, 0.5f}, {-1, 5, 0.5f}, false},       // parallel to the slab, outside it
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, false},           // passes above
        {{-1, -1, 0.5f}, {1, 1, 0.5f}, true},           // through the edge
        {{-1, 0.95f, 0.5f}, {1, 1.15f, 0.5f}, true},    // enters 0.05 above the top: within 0.1
        {{-1, 0.95f, 0.5f}, {1, 1.35f, 0.5f}, false},   // enters 0.15 above the top
        {{2, 2, 2}, {1, 1, 1}, true},                   // ends on the corner
    };
    for (const Case& C : Cases)
        EXPECT_EQ(Hits(C.Start, C.End), C.Expected) << "(" << C.Start.X << "," << C.Start.Y << "," << C.Start.Z
                                                    << ") -> (" << C.End.X << "," << C.End.Y << "," << C.End.Z << ")";
}

TEST(Sphere, BoundingSphereOfPoints)
{
    const FVector Two[] = {{0, 0, 0}, {2, 0, 0}};
    const FSphere S = BoundingSphereOfPoints(2, Two);
    EXPECT_EQ(FVector(S), FVector(1, 0, 0));
    // The farthest point is 1 from the centre, and the radius is enlarged by a factor of 1.001.
    // The radius 2.002 further down shows that it is a factor and not a fixed addition.
    EXPECT_FLOAT_EQ(S.W, 1.001f);

    EXPECT_EQ(BoundingSphereOfPoints(0, nullptr), FSphere());
    // A negative count is treated like zero, even with a valid array.
    EXPECT_EQ(BoundingSphereOfPoints(-3, Two), FSphere());

    // The centre is the middle of the box, not of the points.
    const FVector Three[] = {{0, 0, 0}, {1, 0, 0}, {4, 0, 0}};
    const FSphere T = BoundingSphereOfPoints(3, Three);
    // The X bounds 0 and 4 give 2, while the average of the points would be 5/3.
    EXPECT_EQ(FVector(T), FVector(2, 0, 0));
    EXPECT_FLOAT_EQ(T.W, 2.002f);
}

TEST(Box, InsideTestsBothCornersInclusivelyAndNeverAnEmptyOuterBox)
{
    const FBox Outer(FVector(0, 0, 0), FVector(10, 10, 10));
    EXPECT_TRUE(IsBoxInsideBox(FBox(FVector(1, 1, 1), FVector(9, 9, 9)), Outer));
    EXPECT_TRUE(IsBoxInsideBox(Outer, Outer)); // bounds inclusive
    EXPECT_FALSE(IsBoxInsideBox(FBox(FVector(1, 1, 1), FVector(9, 9, 10.5f)), Outer));
    EXPECT_FALSE(IsBoxInsideBox(FBox(FVector(-1, 1, 1), FVector(9, 9, 9)), Outer));
    FBox Empty;
    Empty.MakeEmpty();
    // The marker's X range runs from 1 down to 0, so no point can lie within it.
    EXPECT_FALSE(IsBoxInsideBox(FBox(FVector(0, 0, 0), FVector(0, 0, 0)), Empty));

    // The amount is added on each side, so every extent grows by 4.
    const FBox Grown = GrowBox(FBox(FVector(1, 2, 3), FVector(4, 5, 6)), 2.0f);
    EXPECT_EQ(Grown, FBox(FVector(-1, 0, 1), FVector(6, 7, 8)));
}

TEST(Color, SaturatedAdditionCapsEachChannel)
{
    // Red would be 300 and alpha 256, and both stop at 255. Blue reaches 255 exactly, and no
    // channel carries into its neighbour.
    const FColor Sum = AddColorsSaturated(FColor(200, 10, 128, 255), FColor(100, 20, 127, 1));
    EXPECT_EQ(Sum, FColor(255, 30, 255, 255));
}
