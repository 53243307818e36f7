// The movement modes' shared operations around interaction elements: the
// facing cone that narrows with speed, the pipe's replayed input and the
// bounded step toward a point.

#include "PawnTestSupport.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/geometry/TraversalOps.h"

#include <cmath>

namespace
{
class TraversalOpsTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
};

// A point at Degrees off the +X axis, 100 units from (X, Y).
FVector PointAt(float X, float Y, float Degrees)
{
    const float R = Degrees * 3.14159265f / 180.0f;
    return FVector(X + 100.0f * std::cos(R), Y + 100.0f * std::sin(R), 44.0f);
}

TEST_F(TraversalOpsTest, TheConeAheadNarrowsWithSpeed)
{
    APawn* Spy = SpawnPawn(true, -1000, 0);
    ASSERT_NE(Spy, nullptr);
    Spy->RunSpeed = 400.0f;
    Spy->msPosition.Rotation = FRotator(0, 0, 0);
    const struct
    {
        float Speed;
        float Degrees;
        bool bAhead;
    } Cases[] = {
        // Up to half the run speed the cone is cos 0.5 (60 degrees) wide ...
        {0.0f, 55.0f, true},    {0.0f, 65.0f, false},  {200.0f, 55.0f, true},
        // ... at 300 it is cos 0.7 (about 45.6 degrees) ...
        {300.0f, 50.0f, false}, {300.0f, 40.0f, true},
        // ... and at or past the run speed cos 0.9 (about 25.8 degrees).
        {400.0f, 30.0f, false}, {400.0f, 20.0f, true}, {900.0f, 20.0f, true}, {900.0f, 30.0f, false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Speed << " at " << Case.Degrees);
        Spy->msPhysics.Velocity = FVector(Case.Speed, 0, 0);
        EXPECT_EQ(IsPointAhead(*Spy, PointAt(-1000, 0, Case.Degrees), 0.5f, 0.9f), Case.bAhead);
    }
    // The pawn's own spot lies in no direction.
    Spy->msPhysics.Velocity = FVector();
    EXPECT_FALSE(IsPointAhead(*Spy, Spy->msPosition.Location, 0.5f, 0.9f));

    // A mercenary with a controller looks where its controller looks.
    APawn* Merc = SpawnPawn(false, -1000, 300);
    ASSERT_NE(Merc, nullptr);
    Merc->RunSpeed = 400.0f;
    Merc->msPosition.Rotation = FRotator(0, 0, 0);
    Merc->Controller->ViewRotation = FRotator(0, 16384, 0);
    EXPECT_TRUE(IsPointAhead(*Merc, PointAt(-1000, 300, 90), 0.5f, 0.9f));
    EXPECT_FALSE(IsPointAhead(*Merc, PointAt(-1000, 300, 0), 0.5f, 0.9f));
    Spy->Controller->ViewRotation = FRotator(0, 16384, 0); // a spy keeps its own facing
    EXPECT_TRUE(IsPointAhead(*Spy, PointAt(-1000, 0, 0), 0.5f, 0.9f));
}

TEST_F(TraversalOpsTest, ThePipeInputIsTheSpeedAlongThePipeTheWayThePawnFaces)
{
    APawn* Spy = SpawnPawn(true, -1000, 0);
    ASSERT_NE(Spy, nullptr);
    FGeometrySet& Set = Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {0, 0, 200}, {500, 0, 200}, {0, 10, 200}));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {500, 50, 200}, {0, 50, 200}, {500, 60, 200}));
    Set.RebuildPartition();
    const FVector Accel(100, 50, 30);
    for (int32_t Index : {0, 1}) // a pipe and its reverse answer alike
    {
        SCOPED_TRACE(Index);
        Spy->iCurrentGE = Index;
        Spy->msPosition.Rotation = FRotator(0, 0, 0);
        EXPECT_EQ(PipeInputFromAcceleration(*Spy, Accel), FVector(100, 0, 0));
        Spy->msPosition.Rotation = FRotator(0, 32768, 0);
        const FVector Back = PipeInputFromAcceleration(*Spy, Accel);
        EXPECT_NEAR(Back.X, -100.0f, 1e-3f);
        EXPECT_EQ(Back.Y, 0.0f);
    }
    // No element: no input, nothing read.
    for (int32_t Index : {-1, 2, 1000})
    {
        Spy->iCurrentGE = Index;
        EXPECT_EQ(PipeInputFromAcceleration(*Spy, Accel), FVector());
    }
}

TEST_F(TraversalOpsTest, AStepTowardAPointIsBoundedBySpeedAndSlowMotion)
{
    APawn* Spy = SpawnPawn(true, -1000, 0);
    ASSERT_NE(Spy, nullptr);
    Spy->SlowMotion = 0.5f;
    FVector Step;
    // 70 units a second at half speed, all three components scaled.
    EXPECT_TRUE(StepTowardPoint(FVector(0, 0, 0), FVector(300, 400, 50), Step, *Spy, 1.0f));
    EXPECT_NEAR(std::sqrt(Step.X * Step.X + Step.Y * Step.Y), 70.0f * 500.0f / std::sqrt(500.0f * 500.0f + 2500.0f),
                1e-3f);
    EXPECT_NEAR(Step.Z / Step.X, 50.0f / 300.0f, 1e-4f);
    // Near enough: the whole rest, and the point counts as reached.
    EXPECT_TRUE(StepTowardPoint(FVector(0, 0, 0), FVector(3, 4, 0), Step, *Spy, 1.0f));
    EXPECT_EQ(Step, FVector(3, 4, 0));
    EXPECT_FALSE(StepTowardPoint(FVector(0, 0, 0), FVector(0.3f, 0.3f, 20), Step, *Spy, 1.0f));
    EXPECT_EQ(Step, FVector(0.3f, 0.3f, 20));
}
} // namespace
