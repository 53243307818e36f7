// The swept sphere and capsule primitives against exact answers worked out
// by hand (metres in, engine units in the record).

#include "physics/queries/SweepTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

void ExpectVector(const FVector& Got, const FVector& Want, float Tolerance, const std::string& Name)
{
    EXPECT_NEAR(Got.X, Want.X, Tolerance) << Name;
    EXPECT_NEAR(Got.Y, Want.Y, Tolerance) << Name;
    EXPECT_NEAR(Got.Z, Want.Z, Tolerance) << Name;
}

TEST(SweepTests, QuadraticPicksTheFirstUsefulRoot)
{
    struct FCase
    {
        float A, B, C, Limit, Want;
    };
    const FCase Cases[] = {
        {1, -4, 3, 10, 1},    // roots 1 and 3
        {1, 0, -1, 10, 0},    // starting inside (-1 and 1)
        {1, -4, 3, 0.5f, -1}, // the first root beyond the limit, the second too
        {1, -4, 3, 2, 1},     //
        {0, 2, -4, 5, 2},     // linear
        {0, 0, 1, 5, -1},     // nothing
        {1, 0, 1, 5, -1},     // no real root
        {1, 2, 0, 5, 0},      // touching now
    };
    for (const FCase& C : Cases)
        EXPECT_FLOAT_EQ(SolveSweepQuadratic(C.A, C.B, C.C, C.Limit), C.Want) << C.A << " " << C.B << " " << C.C;
}

TEST(SweepTests, PointInTriangleCountsNegativeZeroOutside)
{
    const FVector A(0, 0, 0), B(1, 0, 0), C(0, 1, 0);
    EXPECT_TRUE(PointInTriangle(A, B, C, FVector(0.25f, 0.25f, 0)));
    EXPECT_FALSE(PointInTriangle(A, B, C, FVector(0.75f, 0.75f, 0)));
    EXPECT_FALSE(PointInTriangle(A, B, C, FVector(-0.1f, 0.5f, 0)));
    EXPECT_EQ(PointInQuad(FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0),
                          FVector(0.8f, 0.2f, 0)),
              1);
    EXPECT_EQ(PointInQuad(FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0),
                          FVector(0.2f, 0.8f, 0)),
              2);
}

TEST(SweepTests, SweepsAgainstExactContacts)
{
    // A ground triangle in z = 0 with the edge B-C on x = 2 and its corner C at (2, 10).
    const FVector A(-10, -10, 0), B(2, -10, 0), C(2, 10, 0), Up(0, 0, 1);
    const FVector BoxAxes[3] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
    const FSweepBox Box = BuildSweepBox(FVector(0, 0, 0), FVector(1, 1, 1), BoxAxes, FVector(1, 0, 0));
    const float Edge = 1.0f - std::sqrt(0.75f); // the edge contact's height below the radius
    struct FCase
    {
        std::string Name;
        std::function<int32_t(FSweepHit&)> Run;
        int32_t Result;
        float Time;
        int32_t Kind;
        FVector Location; // engine units
        FVector Normal;
    };
    const std::vector<FCase> Cases = {
        {"face", [&](FSweepHit& H) { return SweepSphereTriangle({FVector(0, 0, 5), FVector(0, 0, -10), 1.0f, 0}, A, B, C, Up, nullptr, H); },
         1, 0.4f, 3, FVector(0, 0, 100), Up},
        {"edge", [&](FSweepHit& H) { return SweepSphereTriangle({FVector(2.5f, 0, 5), FVector(0, 0, -10), 1.0f, 0}, A, B, C, Up, nullptr, H); },
         1, (4.0f + Edge) / 10.0f, 2, FVector(250, 0, 100.0f * (1.0f - Edge)), FVector(0.5f, 0, std::sqrt(0.75f))},
        {"vertex", [&](FSweepHit& H) { return SweepSphereTriangle({FVector(2.5f, 10.5f, 5), FVector(0, 0, -10), 1.0f, 0}, A, B, C, Up, nullptr, H); },
         1, (5.0f - std::sqrt(0.5f)) / 10.0f, 1, FVector(250, 1050, 100.0f * std::sqrt(0.5f)),
         FVector(std::sqrt(0.5f) * std::sqrt(0.5f), std::sqrt(0.5f) * std::sqrt(0.5f), std::sqrt(0.5f))},
        {"moving away", [&](FSweepHit& H) { return SweepSphereTriangle({FVector(0, 0, 5), FVector(0, 0, 10), 1.0f, 0}, A, B, C, Up, nullptr, H); },
         0, 1.0f, 0, FVector(), FVector()},
        {"along the edge", [&](FSweepHit& H) { return SweepSphereEdge({FVector(2.5f, -20, 0.5f), FVector(0, 40, 0), 1.0f, 0}, B, C, nullptr, H); },
         0, 1.0f, 0, FVector(), FVector()},
        {"inside a vertex", [&](FSweepHit& H) { return SweepSphereVertex({FVector(0.5f, 0, 0), FVector(-1, 0, 0), 1.0f, 0}, FVector(), nullptr, nullptr, H); },
         1, 0.0f, 1, FVector(50, 0, 0), FVector(1, 0, 0)},
        {"sphere", [&](FSweepHit& H) { return SweepSphereSphere({FVector(-10, 0, 0), FVector(20, 0, 0), 1.0f, 0}, FVector(), 2.0f, nullptr, H); },
         1, 0.35f, 4, FVector(-300, 0, 0), FVector(-1, 0, 0)},
        {"capsule side", [&](FSweepHit& H) { return SweepSphereCapsule({FVector(-5, 0, 0), FVector(10, 0, 0), 1.5f, 0}, FVector(0, 0, -1), FVector(0, 0, 1), nullptr, H); },
         1, 0.35f, 2, FVector(-150, 0, 0), FVector(-1, 0, 0)},
        {"capsule cap", [&](FSweepHit& H) { return SweepSphereCapsule({FVector(0, 0, 5), FVector(0, 0, -10), 1.5f, 0}, FVector(0, 0, -1), FVector(0, 0, 1), nullptr, H); },
         1, 0.25f, 1, FVector(0, 0, 250), FVector(0, 0, 1)},
        {"box face", [&](FSweepHit& H) { return SweepSphereBox({FVector(-5, 0.3f, -0.2f), FVector(10, 0, 0), 0.5f, 0}, Box, nullptr, H); },
         1, 0.35f, 3, FVector(-150, 30, -20), FVector(-1, 0, 0)},
        {"box without faces", [&](FSweepHit& H) { return SweepSphereBox({FVector(-5, 0, 0), FVector(10, 0, 0), 0.5f, SW_NoFaces}, Box, nullptr, H); },
         0, 1.0f, 0, FVector(), FVector()},
        {"box edge", [&](FSweepHit& H) { return SweepSphereBox({FVector(-5, 1.2f, 0), FVector(10, 0, 0), 0.5f, SW_NoFaces}, Box, nullptr, H); },
         1, (4.0f - std::sqrt(0.25f - 0.04f)) / 10.0f, 2, FVector(-100.0f - 100.0f * std::sqrt(0.21f), 120, 0),
         FVector(-std::sqrt(0.21f) / 0.5f, 0.2f / 0.5f, 0)},
        {"segment edge", [&](FSweepHit& H) { return SweepSegmentEdge({FVector(-5, 0, -1), FVector(-5, 0, 1), FVector(10, 0, 0), 0.5f, 0}, FVector(0, -2, 0), FVector(0, 2, 0), H); },
         1, (5.0f - 0.5001f) / 10.0f, 2, FVector(-50.01f, 0, -100), FVector(-1, 0, 0)},
        {"segment vertex", [&](FSweepHit& H) { return SweepSegmentVertex({FVector(-5, 0, -1), FVector(-5, 0, 1), FVector(10, 0, 0), 0.5f, 0}, FVector(0, 0, 0.5f), H); },
         1, (5.0f - 0.5001f) / 10.0f, 1, FVector(-50.01f, 0, -100), FVector(-1, 0, 0)},
        {"segment along its axis", [&](FSweepHit& H) { return SweepSegmentVertex({FVector(0, 0, -5), FVector(0, 0, -3), FVector(0, 0, 10), 0.5f, 0}, FVector(0, 0, 0), H); },
         0, 1.0f, 0, FVector(), FVector()},
    };
    for (const FCase& Case : Cases)
    {
        FSweepHit Hit;
        EXPECT_EQ(Case.Run(Hit), Case.Result) << Case.Name;
        EXPECT_NEAR(Hit.Time, Case.Time, 1e-4f) << Case.Name;
        EXPECT_EQ(Hit.FeatureKind, Case.Kind) << Case.Name;
        if (!Case.Result)
            continue;
        ExpectVector(Hit.Location, Case.Location, 0.02f, Case.Name + " location");
        ExpectVector(Hit.Normal, Case.Normal, 1e-3f, Case.Name + " normal");
        // A record that already holds an earlier time is left alone.
        FSweepHit Earlier;
        Earlier.Time = Case.Time * 0.5f;
        const FSweepHit Before = Earlier;
        if (Case.Time > 0.0f)
        {
            EXPECT_EQ(Case.Run(Earlier), 0) << Case.Name;
            EXPECT_EQ(Earlier.Time, Before.Time) << Case.Name;
            EXPECT_EQ(Earlier.FeatureKind, 0) << Case.Name;
        }
    }
}

TEST(SweepTests, PivotingSegmentMeetsASphereWhenItsLineComesNearEnough)
{
    // P0 fixed at the origin, P1 = (2, 0, 0) turning toward (2, 2, 0). The
    // reference: bisection on the exact distance from the sphere's centre to
    // the segment's line at time t.
    const FVector S(1.5f, 1.0f, 0.0f);
    const auto Distance = [&](float T)
    {
        const FVector D = FVector(2, 2 * T, 0);
        const FVector Cross = S ^ D;
        return std::sqrt(Cross | Cross) / std::sqrt(D | D);
    };
    for (float R : {0.0f, 0.1f, 0.3f})
    {
        const float Rho = 0.05f + R;
        float Low = 0.0f, High = 2.0f / 3.0f;
        for (int I = 0; I < 60; ++I)
        {
            const float Mid = (Low + High) / 2.0f;
            (Distance(Mid) > Rho ? Low : High) = Mid;
        }
        FSweepHit Hit;
        const FSweptCapsule Segment{FVector(), FVector(2, 0, 0), FVector(0, 2, 0), 0.05f, SW_Features};
        ASSERT_EQ(SweepSegmentSphere(Segment, S, R, Hit), 1) << R;
        EXPECT_NEAR(Hit.Time, Low, 1e-4f) << R;
        EXPECT_EQ(Hit.FeatureKind, R > 0.0f ? 4 : 1) << R;
        ExpectVector(Hit.Location, FVector(200, 200 * Low, 0), 0.05f, "moved end");
        EXPECT_NEAR(Hit.FeatureRadius, R * 100.0f, 1e-3f);
        // The normal points from the sphere to the segment, the contact lies on its surface.
        EXPECT_LT(Hit.Normal.Y, 0.0f);
        ExpectVector(Hit.ContactPoint, (S + Hit.Normal * R) * 100.0f, 0.05f, "contact");
    }
    // The same turn against a vertical edge through (1.5, 1): the lines come within the radius.
    {
        const float Rho = 0.05f;
        float Low = 0.0f, High = 2.0f / 3.0f;
        for (int I = 0; I < 60; ++I)
        {
            const float Mid = (Low + High) / 2.0f;
            (Distance(Mid) > Rho ? Low : High) = Mid;
        }
        FSweepHit Hit;
        const FSweptCapsule Segment{FVector(), FVector(2, 0, 0), FVector(0, 2, 0), Rho, SW_Features};
        ASSERT_EQ(SweepSegmentTriangleEdge(Segment, FVector(1.5f, 1, -1), FVector(1.5f, 1, 1), Hit), 1);
        EXPECT_NEAR(Hit.Time, Low, 1e-4f);
        EXPECT_EQ(Hit.FeatureKind, 2);
        ExpectVector(Hit.ContactPoint, FVector(150, 100, 0), 0.05f, "edge point");
        ExpectVector(Hit.FeatureVertices[0], FVector(150, 100, 100), 1e-3f, "B first");
        // An edge above the turning segment's plane, beyond reach along its own line, is not met.
        FSweepHit Miss;
        EXPECT_EQ(SweepSegmentTriangleEdge(Segment, FVector(1.5f, 1, 0.5f), FVector(1.5f, 1, 2), Miss), 0);
    }
    // A sphere beyond the segment's far end is not met; nor one the turn never reaches.
    FSweepHit Miss;
    EXPECT_EQ(SweepSegmentSphere({FVector(), FVector(2, 0, 0), FVector(0, 2, 0), 0.05f, 0}, FVector(3, 1, 0), 0.1f, Miss), 0);
    EXPECT_EQ(SweepSegmentSphere({FVector(), FVector(2, 0, 0), FVector(0, 2, 0), 0.05f, 0}, FVector(1, 3, 0), 0.1f, Miss), 0);
}

TEST(SweepTests, BoxMasksKeepOnlyTheFacesAgainstTheSweep)
{
    const FVector Axes[3] = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
    const FSweepBox Along = BuildSweepBox(FVector(), FVector(1, 2, 3), Axes, FVector(1, 0, 0));
    EXPECT_EQ(Along.FaceMask, 0x02u);   // only -X
    EXPECT_EQ(Along.VertexMask, 0xF0u); // corners 4 to 7
    EXPECT_EQ(Along.EdgeMask, 0xF0u);   // edges 4 to 7
    ExpectVector(Along.Corners[3], FVector(1, 2, 3), 0, "corner 3");
    ExpectVector(Along.Corners[4], FVector(-1, -2, -3), 0, "corner 4");
    const FSweepBox Slanted = BuildSweepBox(FVector(), FVector(1, 1, 1), Axes, FVector(-1, 1, -1));
    EXPECT_EQ(Slanted.FaceMask, 0x01u | 0x08u | 0x10u); // +X, -Y, +Z

    // Features and the any-hit flag.
    FSweepHit Hit;
    SweepSphereBox({FVector(-5, 0.3f, -0.2f), FVector(10, 0, 0), 0.5f, SW_Features}, Along, nullptr, Hit);
    EXPECT_EQ(Hit.FeatureKind, 3);
    EXPECT_NEAR(Hit.FeatureVertices[0].X, -100.0f, 1e-3f);
    FSweepHit Any;
    EXPECT_EQ(SweepSphereBox({FVector(-5, 0.3f, -0.2f), FVector(10, 0, 0), 0.5f, SW_AnyHit}, Along, nullptr, Any), 1);
    EXPECT_NEAR(Any.Time, 0.35f, 1e-4f);
    EXPECT_EQ(Any.FeatureKind, 0); // only the time
}

} // namespace

TEST(SweepTests, BoxCornersAndThePlanesOfTheMaskedFaces)
{
    // A box turned a quarter about Z: its X axis is the world's Y.
    const FVector Axes[3] = {FVector(0, 1, 0), FVector(-1, 0, 0), FVector(0, 0, 1)};
    FVector Corners[8];
    FBoxPlane Planes[6];
    BoxCornersAndPlanes(Corners, Planes, 0x1 | 0x2 | 0x20, FVector(10, 20, 30), FVector(1, 2, 3), Axes);
    EXPECT_EQ(Corners[0], FVector(10 + 2, 20 + 1, 30 - 3)); // +X, -Y, -Z
    EXPECT_EQ(Corners[7], FVector(10 - 2, 20 - 1, 30 + 3)); // -X, +Y, +Z
    // +X face, -X face, -Z face, in mask order; each holds the face's points.
    EXPECT_EQ(Planes[0].Normal, FVector(0, 1, 0));
    EXPECT_FLOAT_EQ(Planes[0].D, -21.0f);
    EXPECT_EQ(Planes[1].Normal, FVector(0, -1, 0));
    EXPECT_FLOAT_EQ(Planes[1].D, 19.0f);
    EXPECT_EQ(Planes[2].Normal, FVector(0, 0, -1));
    EXPECT_FLOAT_EQ(Planes[2].D, 27.0f);
    for (const FVector& C : Corners)
        for (int32_t P = 0; P < 3; ++P)
            EXPECT_LE((Planes[P].Normal | C) + Planes[P].D, 1e-4f);
    // Without planes only the corners are made.
    FVector Again[8];
    BoxCornersAndPlanes(Again, nullptr, 0x3F, FVector(10, 20, 30), FVector(1, 2, 3), Axes);
    for (int32_t I = 0; I < 8; ++I)
        EXPECT_EQ(Again[I], Corners[I]);
}
