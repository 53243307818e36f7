/*
 * Checks distances between points, lines and segments, the intersection of a ray with a triangle,
 * and planes through three points. Most expected values come from small right triangles that can
 * be checked by hand, and segment distances are also compared with a brute force search. The
 * functions take several vectors of one type in differing orders, so a mistaken argument order
 * still compiles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/MathTestUtil.h"

TEST(Geometry, PointToSegment)
{
    const FVector A(0, 0, 0), B(10, 0, 0);
    struct Case
    {
        FVector P;
        float Distance, Param;
        FVector Nearest;
    };
    // The foot at X = -3 is clamped to 0 and the one at 13 to 10, which leaves 3-4-5 triangles.
    // The last point projects to X = 4, or 4/10 of the way along.
    const Case Cases[] = {
        {{-3, 4, 0}, 5, 0, {0, 0, 0}},   // before A
        {{13, 0, 4}, 5, 1, {10, 0, 0}},  // beyond B
        {{10, 2, 0}, 2, 1, {10, 0, 0}},  // level with B
        {{4, 3, 0}, 3, 0.4f, {4, 0, 0}}, // over the middle
    };
    for (const Case& C : Cases)
    {
        // The point stands between the segment's ends here, but comes after both in the two calls
        // below.
        EXPECT_FLOAT_EQ(DistanceToSegment(A, C.P, B), C.Distance);
        // Starts outside the valid range 0 to 1, so a result that was never written shows up.
        float Param = -1;
        EXPECT_FLOAT_EQ(DistanceToSegmentWithParam(A, B, C.P, Param), C.Distance);
        EXPECT_FLOAT_EQ(Param, C.Param);
        EXPECT_EQ(NearestPointOnSegment(A, B, C.P), C.Nearest);
    }

    // A segment of zero length is its start point.
    float Param = -1;
    // With both ends equal the squared length is 0, and dividing by it has to be avoided.
    EXPECT_FLOAT_EQ(DistanceToSegmentWithParam(A, A, FVector(3, 4, 0), Param), 5.0f);
    EXPECT_EQ(Param, 0.0f);
    EXPECT_EQ(NearestPointOnSegment(A, A, FVector(3, 4, 0)), A);
}

TEST(Geometry, PointToLineIsNotClamped)
{
    FVector Foot;
    // The foot at X = 13 lies far beyond the second point, where the segment functions would have
    // stopped at 1.
    EXPECT_FLOAT_EQ(DistanceToLine(FVector(0, 0, 0), FVector(1, 0, 0), FVector(13, 0, 4), Foot), 4.0f);
    EXPECT_EQ(Foot, FVector(13, 0, 0));
    // The line is Y = X. From (0, 2, 0) the foot is (1, 1, 0), one unit away along both X and Y.
    EXPECT_FLOAT_EQ(DistanceToLine(FVector(1, 1, 0), FVector(2, 2, 0), FVector(0, 2, 0), Foot), std::sqrt(2.0f));
    EXPECT_TRUE(VectorNear(Foot, FVector(1, 1, 0)));
    // Coinciding points: the foot is the point itself.
    EXPECT_FLOAT_EQ(DistanceToLine(FVector(1, 1, 1), FVector(1, 1, 1), FVector(1, 1, 3), Foot), 2.0f);
    EXPECT_EQ(Foot, FVector(1, 1, 1));
}

TEST(Geometry, SegmentToSegment)
{
    struct Case
    {
        const char* What;
        FVector P0, P1, Q0, Q1;
        float Expected;
    };
    // Parallel segments and those of zero length leave the usual pair of equations without a
    // single solution, so they need their own handling. Overlapping parallels have many closest
    // pairs, which is why only the distance is compared.
    const Case Cases[] = {
        {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0},
        {"skew, one above the other", {-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, 2},
        {"skew, nearest at an end", {-1, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, 2},
        {"skew, nearest at two ends", {0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {2, 5, 1}, std::sqrt(3.0f)},
        {"parallel, overlapping", {0, 0, 0}, {4, 0, 0}, {1, 3, 0}, {6, 3, 0}, 3},
        {"parallel, opposite directions", {0, 0, 0}, {4, 0, 0}, {6, 3, 0}, {1, 3, 0}, 3},
        {"collinear with a gap", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 2},
        {"a point and a segment", {2, 2, 0}, {2, 2, 0}, {0, 0, 0}, {4, 0, 0}, 2},
        {"two points", {0, 0, 0}, {0, 0, 0}, {3, 4, 0}, {3, 4, 0}, 5},
        {"touching ends", {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {2, 0, 5}, 0},
    };
    for (const Case& C : Cases)
    {
        // Both start points come first and then both ends, not one segment after the other.
        EXPECT_NEAR(SegmentSegmentDistance(C.P0, C.Q0, C.P1, C.Q1), C.Expected, 1e-4f) << C.What;
        EXPECT_NEAR(SegmentSegmentDistance(C.Q0, C.P0, C.Q1, C.P1), C.Expected, 1e-4f) << C.What << " (swapped)";
    }
}

TEST(Geometry, SegmentToSegmentAgreesWithSampling)
{
    uint32_t Seed = 99;
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every run. Dropping
    // the low 8 bits leaves 24, which a float holds exactly, and dividing by 2 to the 24th and
    // scaling gives values from -5 up to 5.
    auto Next = [&Seed]
    {
        Seed = Seed * 1664525u + 1013904223u;
        return float(Seed >> 8) / 16777216.0f * 10.0f - 5.0f;
    };
    for (int I = 0; I < 200; ++I)
    {
        const FVector P0(Next(), Next(), Next()), P1(Next(), Next(), Next());
        const FVector Q0(Next(), Next(), Next()), Q1(Next(), Next(), Next());
        float Sampled = 1e30f;
        for (int S = 0; S <= 100; ++S)
            for (int T = 0; T <= 100; ++T)
            {
                const FVector A = P0 + (P1 - P0) * (S / 100.0f);
                const FVector B = Q0 + (Q1 - Q0) * (T / 100.0f);
                Sampled = std::fmin(Sampled, (A - B).Length());
            }
        const float Exact = SegmentSegmentDistance(P0, Q0, P1, Q1);
        // Each sample is a real pair of points on the segments, so the true minimum cannot be
        // larger than the smallest sample, apart from rounding.
        EXPECT_LE(Exact, Sampled + 1e-4f);
        // The samples stand 1/100 of a segment apart and can step over the closest pair, so the
        // sampled value may be somewhat too high.
        EXPECT_GE(Exact, Sampled - 0.15f);
    }
}

TEST(Geometry, RayAgainstTriangle)
{
    const FVector A(0, 0, 0), B(1, 0, 0), C(0, 1, 0), N(0, 0, 1);
    float T = -1, U = -1, V = -1;
    // The ray meets the plane at (0.25, 0.5, 0), which is A plus 0.25 of B - A and 0.5 of C - A.
    // Note that U belongs to C and V to B.
    ASSERT_TRUE(RayIntersectsTriangle(A, B, C, N, FVector(0.25f, 0.5f, 1), FVector(0, 0, -1), T, U, V));
    EXPECT_FLOAT_EQ(T, 1.0f);
    EXPECT_FLOAT_EQ(V, 0.25f); // along B - A
    EXPECT_FLOAT_EQ(U, 0.5f);  // along C - A

    // Each weight is below 1, but their sum 1.5 puts the hit beyond the edge from B to C.
    EXPECT_FALSE(RayIntersectsTriangle(A, B, C, N, FVector(0.75f, 0.75f, 1), FVector(0, 0, -1), T, U, V)); // outside
    // The plane would be met at T = -1, and negative values are no hit.
    EXPECT_FALSE(RayIntersectsTriangle(A, B, C, N, FVector(0.25f, 0.25f, 1), FVector(0, 0, 1), T, U, V));  // behind
    EXPECT_FALSE(RayIntersectsTriangle(A, B, C, N, FVector(0.25f, 0.25f, 1), FVector(1, 0, 0), T, U, V));  // parallel

    // A triangle whose C - A has an X part uses the general solution.
    const FVector B2(1, 0, 0), C2(1, 1, 0);
    // T counts in lengths of the direction vector: 2 units at 4 per step give 0.5. The hit (0.75,
    // 0.25) is 0.5 * (1, 0) + 0.25 * (1, 1). This ray runs along the normal and the first one
    // against it, so both sides of a triangle can be hit.
    ASSERT_TRUE(RayIntersectsTriangle(A, B2, C2, N, FVector(0.75f, 0.25f, -2), FVector(0, 0, 4), T, U, V));
    EXPECT_FLOAT_EQ(T, 0.5f);
    EXPECT_FLOAT_EQ(U, 0.25f);
    EXPECT_FLOAT_EQ(V, 0.5f);

    // A triangle facing X projects onto Y and Z.
    const FVector NX(1, 0, 0);
    // The hit is (2, 0.2, 0.3), where B - A runs along Y and C - A along Z.
    ASSERT_TRUE(RayIntersectsTriangle(FVector(2, 0, 0), FVector(2, 1, 0), FVector(2, 0, 1), NX, FVector(0, 0.2f, 0.3f),
                                      FVector(1, 0, 0), T, U, V));
    EXPECT_FLOAT_EQ(T, 2.0f);
    EXPECT_NEAR(V, 0.2f, 1e-6f);
    EXPECT_NEAR(U, 0.3f, 1e-6f);
}

TEST(Plane, FromThreePoints)
{
    // The normal is (C - A) x (B - A), made unit; W places A on the plane.
    const FPlane P = MakePlaneFromPoints(FVector(0, 0, 2), FVector(0, 1, 2), FVector(1, 0, 2));
    // C - A is (1, 0, 0) and B - A is (0, 1, 0), so their cross product is (0, 0, 1).
    EXPECT_EQ(P, FPlane(0, 0, 1, 2));
    // W is subtracted, 3 - 2 = 1, so points on the side the normal faces come out positive.
    EXPECT_EQ(P.PlaneDot(FVector(5, 5, 3)), 1.0f);

    // The other winding faces the other way.
    EXPECT_EQ(MakePlaneFromPoints(FVector(0, 0, 2), FVector(1, 0, 2), FVector(0, 1, 2)), FPlane(0, 0, -1, -2));

    const FVector A(1, 2, 3), B(4, -1, 0), C(-2, 5, 7);
    const FPlane Q = MakePlaneFromPoints(A, B, C);
    // The cross product here is (3, 3, 0) before scaling, and W is about 2.12. Length is 1 because
    // it measures the normal alone.
    EXPECT_NEAR(Q.Length(), 1.0f, 1e-6f);
    for (const FVector& V : {A, B, C})
        EXPECT_NEAR(Q.PlaneDot(V), 0.0f, 1e-5f);

    // Points in a line give the zero normal and W 0.
    EXPECT_EQ(MakePlaneFromPoints(FVector(0, 0, 0), FVector(1, 1, 1), FVector(2, 2, 2)), FPlane(0, 0, 0, 0));
}
