// The straight cylinder probe and the floor walk: over a low step and under
// the course's low ceiling, and on raised slabs (nothing beneath them) with a
// gap, a wall and a long run that the walk's step cap ends.

#include "PawnTestSupport.h"

#include "engine/collision/CollisionHash.h"
#include "engine/level/LevelHits.h"
#include "pawn/geometry/CylinderSweeps.h"

#include <cmath>

namespace
{
class CylinderSweepsTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
        // Raised slabs of blocking geometry (kind 1), their tops at 500.
        // Lane 3000: a gap from x 100 to 180. Lane 3400: a wall (kind 2) at
        // x 250. Lane 5000: a long slab.
        Hash->AddBox(FVector(-300, 2900, 450), FVector(100, 3100, SlabTop), 1);
        Hash->AddBox(FVector(180, 2900, 450), FVector(600, 3100, SlabTop), 1);
        Hash->AddBox(FVector(-300, 3300, 450), FVector(600, 3500, SlabTop), 1);
        Hash->AddBox(FVector(250, 3300, SlabTop), FVector(270, 3500, 800), 2);
        Hash->AddBox(FVector(-300, 4900, 450), FVector(2000, 5100, SlabTop), 1);
        // Lane 1500 of the floor: a step (kind 1) 10 high from x 200.
        Hash->AddBox(FVector(200, 1450, 0), FVector(400, 1550, 10), 1);
    }

    // Standing on a slab (or the floor) in a lane.
    static FVector OnTop(float X, float Y, float Floor = SlabTop, float Half = SpyStandHalf)
    {
        return FVector(X, Y, Floor + Half + 0.15f);
    }

    struct FWalk
    {
        bool bArrived = false;
        FVector End;
        FVector Normal{7, 7, 7};
        int32_t NoFloor = -1;
    };
    FWalk Walk(const FVector& Start, const FVector& Target, float RetryLimit = 1.0f, bool bCrouched = false,
               int32_t Side = 1)
    {
        FWalk Out;
        Out.bArrived = SweepCylinderAgainstGeometry(Info, Start, Target, Side, bCrouched, Out.End, Out.Normal,
                                                    Out.NoFloor, RetryLimit);
        return Out;
    }

    static constexpr float SlabTop = 500.0f;
};

TEST_F(CylinderSweepsTest, TheStraightProbeStopsShortOfTheFloorAndSkipsZeroLength)
{
    const FPostureCylinder& Stand = Info->Cylinder(EPostureCylinder::SpyStand);
    FMoveHit Hit;
    Hit.Time = 0.25f;
    const int32_t Before = Hash->SweepCount;
    EXPECT_EQ(LineCheckAgainstCylinder(FVector(-1000, 0, 100), Stand, 1, Hit, Info, FVector(-1000, 0, 100), nullptr, 0),
              0);
    EXPECT_EQ(Hit.Time, 1.0f);
    EXPECT_EQ(Hash->SweepCount, Before) << "a zero-length probe does not ask the world";

    // The cylinder's bottom is 56 above the floor: it stops a thousandth short.
    ASSERT_EQ(LineCheckAgainstCylinder(FVector(-1000, 0, 100), Stand, 1, Hit, Info, FVector(-1000, 0, 0), nullptr, 0),
              1);
    EXPECT_NEAR(Hit.Time * 100.0f, 56.0f, 0.03f);
    EXPECT_LT(Hit.Time * 100.0f, 56.0f);
    EXPECT_EQ(Hit.Extra, 3); // ground
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-3f);
    // Nothing in the way: no contact, time 1.
    EXPECT_EQ(LineCheckAgainstCylinder(FVector(-1000, 0, 100), Stand, 4, Hit, Info, FVector(-900, 0, 100), nullptr, 0),
              0);
    EXPECT_EQ(Hit.Time, 1.0f);
}

TEST_F(CylinderSweepsTest, TheTestWorldFindsAWallFarAlongASweepThatGrazesTheFloor)
{
    // A capsule gliding just over lane 3400's slab meets the wall at x 250
    // however long the sweep and however close it grazes the slab; without
    // the wall in reach it meets nothing.
    constexpr float Radius = 20.0f;
    for (const float Clearance : {0.02f, 0.15f, 1.0f, 5.0f})
        for (const float Length : {100.0f, 520.0f, 2000.0f})
        {
            SCOPED_TRACE(testing::Message() << "clearance " << Clearance << ", length " << Length);
            const FVector A(-250.0f, 3400.0f, SlabTop + Clearance + Radius);
            const FCapsule Capsule{A, A + FVector(0, 0, 40), Radius, 0};
            FMoveHit Hit;
            const bool bHit = Hash->SweepCapsule(nullptr, Hit, Capsule, FVector(Length, 0, 0), 1, 0, 0.0f);
            if (Length < 480.0f)
            {
                EXPECT_FALSE(bHit);
                continue;
            }
            ASSERT_TRUE(bHit);
            EXPECT_NEAR(-250.0f + Hit.Time * Length, 250.0f - Radius, 0.02f);
            EXPECT_NEAR(Hit.Normal.X, -1.0f, 1e-3f);
            EXPECT_EQ(Hit.Extra, 2);
        }
}

TEST_F(CylinderSweepsTest, AWalkArrivesOverAStepAndUnderALowCeilingOnlyCrouched)
{
    // Up a step lower than the radius: the capsule meets its top edge and
    // rises over it.
    FWalk Step = Walk(OnTop(100, 1500, 0), OnTop(300, 1500, 10));
    EXPECT_TRUE(Step.bArrived);
    EXPECT_NEAR(Step.End.X, 300.0f, 0.02f);
    EXPECT_NEAR(Step.End.Z, 10.0f + SpyStandHalf + 0.15f, 0.05f);
    EXPECT_EQ(Step.NoFloor, 0);
    EXPECT_EQ(Step.Normal, FVector(7, 7, 7)) << "an arrival leaves the normal alone";

    // The ceiling 70 above the floor of lane 1200: the standing cylinder
    // (88 high) is stopped before it, the crouched one (60) passes under.
    FWalk Standing = Walk(OnTop(0, 1200, 0), OnTop(300, 1200, 0));
    EXPECT_FALSE(Standing.bArrived);
    EXPECT_EQ(Standing.NoFloor, 0);
    EXPECT_NEAR(Standing.End.X, 100.0f - SpyRadius, 1.0f);
    FWalk Crouched = Walk(OnTop(0, 1200, 0, SpyCrouchHalf), OnTop(300, 1200, 0, SpyCrouchHalf), 1.0f, true);
    EXPECT_TRUE(Crouched.bArrived);
    EXPECT_NEAR(Crouched.End.X, 300.0f, 0.02f);

    // A target within 0.01 of the start: the start set down on the floor.
    FWalk Here = Walk(OnTop(-1000, 0, 0) + FVector(0, 0, 10), OnTop(-1000, 0, 0) + FVector(0.005f, 0, 0));
    EXPECT_TRUE(Here.bArrived);
    EXPECT_NEAR(Here.End.Z, SpyStandHalf + 0.15f, 0.01f);
    EXPECT_EQ(Here.NoFloor, 0);
}

TEST_F(CylinderSweepsTest, AWalkStopsAtAGapAndAtAWall)
{
    // Nothing within 36 below the start.
    FWalk Air = Walk(FVector(0, 3000, 800), FVector(300, 3000, 800));
    EXPECT_FALSE(Air.bArrived);
    EXPECT_EQ(Air.End, FVector(0, 3000, 800));
    EXPECT_EQ(Air.Normal, FVector(0, 0, 1));
    EXPECT_EQ(Air.NoFloor, 1);

    // The gap: half steps creep up to the rim until a step is shorter than the
    // retry limit; with a limit of 50 the first rim ends the walk.
    for (const float RetryLimit : {1.0f, 50.0f})
    {
        SCOPED_TRACE(RetryLimit);
        FWalk Gap = Walk(OnTop(0, 3000), OnTop(400, 3000), RetryLimit);
        EXPECT_FALSE(Gap.bArrived);
        EXPECT_EQ(Gap.NoFloor, 1);
        EXPECT_GT(Gap.End.X, RetryLimit == 1.0f ? 99.0f : 80.0f);
        EXPECT_LT(Gap.End.X, 100.0f + SpyRadius);
        // At the rim the cylinder rests a little lower on the edge, and its
        // move follows the edge's slant: the normal is the reversed move.
        EXPECT_NEAR(Gap.End.Z, SlabTop + SpyStandHalf + 0.15f, 0.5f);
        EXPECT_LT(Gap.Normal.X, -0.95f);
        EXPECT_NEAR(Gap.Normal.Length(), 1.0f, 1e-3f);
    }

    // The wall: stopped in front of it, set down, with the wall's normal.
    FWalk Wall = Walk(OnTop(0, 3400), OnTop(400, 3400));
    EXPECT_FALSE(Wall.bArrived);
    EXPECT_EQ(Wall.NoFloor, 0);
    EXPECT_NEAR(Wall.End.X, 250.0f - SpyRadius, 0.1f);
    EXPECT_NEAR(Wall.End.Z, SlabTop + SpyStandHalf, 0.05f);
    EXPECT_NEAR(Wall.Normal.X, -1.0f, 1e-3f);
}

TEST_F(CylinderSweepsTest, AWalkLongerThanTheStepCapEndsUnarrived)
{
    // Each step is at most a radius long: 20 steps end the walk part of the way.
    FWalk Long;
    Long.bArrived = SweepCylinderAgainstGeometry(Info, OnTop(0, 5000), OnTop(1000, 5000), 1, false, Long.End,
                                                 Long.Normal, Long.NoFloor, 1.0f, 20);
    EXPECT_FALSE(Long.bArrived);
    EXPECT_EQ(Long.NoFloor, 0);
    EXPECT_NEAR(Long.End.X, 20 * SpyRadius, 0.5f);
    EXPECT_EQ(Long.Normal, FVector(7, 7, 7));
    // With room for its steps the same walk arrives.
    EXPECT_TRUE(SweepCylinderAgainstGeometry(Info, OnTop(0, 5000), OnTop(300, 5000), 1, false, Long.End, Long.Normal,
                                             Long.NoFloor, 1.0f, 20));
}
} // namespace
