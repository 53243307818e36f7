// Cylinder-against-triangle tests: support distances, the static overlap and
// the swept test's hit times, normals and refusals.

#include "MeshTestSupport.h"

#include "mesh_anim/static_mesh/CylinderTests.h"

#include <cmath>

namespace
{
TEST(CylinderTests, SupportAlongANormal)
{
    EXPECT_EQ(CylinderSupport(FVector(0, 0, 1), 5, 10), 10.0f);
    EXPECT_EQ(CylinderSupport(FVector(0, 0, -1), 5, 10), 10.0f);
    EXPECT_EQ(CylinderSupport(FVector(1, 0, 0), 5, 10), 5.0f);
    EXPECT_NEAR(CylinderSupport(FVector(0.6f, 0, 0.8f), 5, 10), 5 * 0.6f + 10 * 0.8f, 1e-5f);
    EXPECT_EQ(CylinderSupport(FVector(0.01f, 0.01f, 0.01f), 5, 10), 0.0f);
    EXPECT_EQ(CylinderSupportPlane(5, 10, FPlane(0, 0, 1, 3)), FPlane(0, 0, 1, 13));
}

TEST(CylinderTests, OverlapBySeparatingPlanes)
{
    const FVector P0(0, 0, 0), P1(0, 30, 0), P2(30, 0, 0);
    EXPECT_EQ(CylinderOverlapsTriangle(P0, P1, P2, FVector(8, 8, 4), 5, 10), 1);
    // Beyond corner P0 by more than R, both of its edges pointing away.
    EXPECT_EQ(CylinderOverlapsTriangle(P0, P1, P2, FVector(-4, -4, 4), 5, 10), 0);
    // Within R of the corner.
    EXPECT_EQ(CylinderOverlapsTriangle(P0, P1, P2, FVector(-3, -3, 4), 5, 10), 1);
    // Past the long edge by more than R.
    EXPECT_EQ(CylinderOverlapsTriangle(P0, P1, P2, FVector(20, 20, 0), 5, 10), 0);
}

struct FSweepCase
{
    const char* Name;
    FVector Start;
    FVector Motion;
    int32_t Hit;
    float Time;
    FVector Normal;
};

TEST(CylinderTests, SweptCylinderHitTimesAndNormals)
{
    // A level triangle at z = 0 and an upright one in the plane x = 50.
    const FVector Floor[3] = {FVector(-50, -50, 0), FVector(-50, 50, 0), FVector(50, -50, 0)};
    const FVector Wall[3] = {FVector(50, -50, -50), FVector(50, 50, -50), FVector(50, 0, 50)};
    const FSweepCase FloorCases[] = {
        {"drop", FVector(-10, -10, 100), FVector(0, 0, -200), 1, 0.45f, FVector(0, 0, 1)},
        {"rise from below", FVector(-10, -10, -100), FVector(0, 0, 200), 1, 0.45f, FVector(0, 0, -1)},
        {"starts inside", FVector(-10, -10, 5), FVector(0, 0, -50), 0, 0, FVector()},
        {"level beside", FVector(-10, -10, 30), FVector(100, 0, 0), 0, 0, FVector()},
        {"misses the corner", FVector(40, 40, 100), FVector(0, 0, -200), 0, 0, FVector()},
    };
    for (const FSweepCase& Case : FloorCases)
    {
        SCOPED_TRACE(Case.Name);
        FCylinderSweep Sweep;
        const FVector N = ((Floor[2] - Floor[1]) ^ (Floor[0] - Floor[1])).NormalOrZero();
        EXPECT_EQ(SweepCylinderAgainstTriangle(Case.Motion, Case.Start, 5, 10, Sweep, N, Floor[0], Floor[1], Floor[2]),
                  Case.Hit);
        if (Case.Hit)
        {
            EXPECT_NEAR(Sweep.EntryTime, Case.Time, 1e-6f);
            EXPECT_EQ(Sweep.EnteringNormal, Case.Normal);
        }
    }
    const FSweepCase WallCases[] = {
        {"walk into", FVector(0, 0, 0), FVector(100, 0, 0), 1, 0.45f, FVector(-1, 0, 0)},
        {"walk along", FVector(0, 0, 0), FVector(0, 100, 0), 0, 0, FVector()},
    };
    for (const FSweepCase& Case : WallCases)
    {
        SCOPED_TRACE(Case.Name);
        FCylinderSweep Sweep;
        const FVector N = ((Wall[2] - Wall[1]) ^ (Wall[0] - Wall[1])).NormalOrZero();
        EXPECT_EQ(SweepCylinderAgainstTriangle(Case.Motion, Case.Start, 5, 10, Sweep, N, Wall[0], Wall[1], Wall[2]),
                  Case.Hit);
        if (Case.Hit)
        {
            EXPECT_NEAR(Sweep.EntryTime, Case.Time, 1e-6f);
            EXPECT_NEAR(Sweep.EnteringNormal.X, Case.Normal.X, 1e-6f);
        }
    }
}

TEST(CylinderTests, ClipOnePlane)
{
    FCylinderSweep Sweep;
    // Entering: moving down onto z = 0 grown by H = 10.
    EXPECT_EQ(ClipCylinderMotion(5, 10, FVector(0, 0, 30), FVector(0, 0, -40), FPlane(0, 0, 1, 0), Sweep), 1);
    EXPECT_NEAR(Sweep.EntryTime, 0.5f, 1e-6f);
    EXPECT_TRUE(Sweep.bFound);
    // Leaving past the exit: the exit time drops below the entry.
    EXPECT_EQ(ClipCylinderMotion(5, 10, FVector(0, 0, 30), FVector(0, 0, -40), FPlane(0, 0, -1, -25), Sweep), 0);
    // Parallel and outside the band fails at once.
    FCylinderSweep Parallel;
    EXPECT_EQ(ClipCylinderMotion(5, 10, FVector(0, 0, 30), FVector(10, 0, 0), FPlane(0, 0, 1, 0), Parallel), 0);
    // Vertical edges give no edge planes: a tall thin wall still clips.
    FCylinderSweep Inside;
    EXPECT_EQ(ClipCylinderMotion(5, 10, FVector(0, 0, 5), FVector(0, 0, -10), FPlane(0, 0, 1, 0), Inside), 1);
    EXPECT_EQ(Inside.EntryTime, 0.0f);
    EXPECT_FALSE(Inside.bFound);
}
} // namespace
