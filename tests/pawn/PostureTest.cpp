// Postures and their cylinders, crouching and standing up with room checks.

#include "PawnTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnPostures.h"

namespace
{
// Pawns are spawned on a course with a floor and a low ceiling, put into postures, and then
// measured by cylinder, height and flags. SetPosture is called directly where the size and the
// shift of the centre matter; EnterSecondPosture and TryStandUp are used where the room around the
// pawn decides. The expected sizes come from the level info's cylinder table or the fixture's
// constants, and one test empties that table to reach the fallback.
class PostureTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
};

TEST_F(PostureTest, EachPostureTakesItsSidesCylinder)
{
    struct
    {
        bool bSpy;
        uint8_t Posture;
        EPostureCylinder Expected;
    } Cases[] = {
        {true, Postures::Crouched, EPostureCylinder::SpyCrouch},
        {false, Postures::Crouched, EPostureCylinder::MercCrouch},
        {true, Postures::PipeHang, EPostureCylinder::SpyPosture4},
        {true, Postures::PipeFire, EPostureCylinder::SpyPosture5},
        {false, Postures::Posture8, EPostureCylinder::Posture8},
        {true, Postures::ZipFast, EPostureCylinder::Posture9},
    };
    float Y = -400.0f;
    for (const auto& Case : Cases)
    {
        // The pawns stand in a row 60 apart, from y -340 to -40, so that none is spawned in the
        // place of an earlier one.
        APawn* Pawn = SpawnPawn(Case.bSpy, -1500, Y += 60.0f);
        SetPosture(Pawn, Case.Posture);
        const FPostureCylinder& Want = Info->Cylinder(Case.Expected);
        EXPECT_EQ(Pawn->Posture, Case.Posture);
        EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight, Want.CollisionHeight) << int32_t(Case.Posture);
        EXPECT_EQ(Pawn->CollisionCylinder.CollisionRadius, Want.CollisionRadius) << int32_t(Case.Posture);
        EXPECT_EQ(Pawn->CapsuleHalfHeight, Want.CollisionHeight) << "the swept capsule follows";
        SetPosture(Pawn, Postures::Standing);
        EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight,
                  Case.bSpy ? SpyStandHalf : MercStandHalf);
    }
}

TEST_F(PostureTest, AMercenaryKeepsItsCylinderInThePipePostures)
{
    APawn* Pawn = SpawnPawn(false, -1500, 0);
    // A value no posture would set, so any write to the pivot shows. A spy in the same posture
    // does change its cylinder.
    Pawn->msDisplay.PivotOffset = FVector(1, 2, 3);
    SetPosture(Pawn, Postures::PipeHang);
    EXPECT_EQ(Pawn->Posture, Postures::PipeHang);
    EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight, MercStandHalf);
    EXPECT_EQ(Pawn->msDisplay.PivotOffset, FVector(1, 2, 3));
}

TEST_F(PostureTest, LyingLowersThePawnAndRisingSweepsUp)
{
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    const float StandZ = Pawn->msPosition.Location.Z;
    SetPosture(Pawn, Postures::Lying);
    // The centre drops by the difference between the two half extents, which keeps the underside
    // at the same height; a lying pawn reaches down by its radius.
    EXPECT_FLOAT_EQ(Pawn->msPosition.Location.Z, StandZ - (SpyStandHalf - LyingRadius));
    EXPECT_EQ(Pawn->msDisplay.PivotOffset, FVector(0, 0, 50));
    SetPosture(Pawn, Postures::Crouched);
    // The lying radius cancels out: the centre ends SpyStandHalf - SpyCrouchHalf below the
    // standing height. The tolerance is there because the rise is a sweep and not a plain
    // assignment.
    EXPECT_NEAR(Pawn->msPosition.Location.Z, StandZ - (SpyStandHalf - LyingRadius) + (SpyCrouchHalf - LyingRadius),
                0.01f);
    // The same posture again changes nothing.
    const FVector Here = Pawn->msPosition.Location;
    SetPosture(Pawn, Postures::Crouched);
    EXPECT_EQ(Pawn->msPosition.Location, Here);
}

TEST_F(PostureTest, CrouchesAndStandsOnlyWhereThereIsRoom)
{
    // Under the low ceiling (70 above the floor) a crouched spy fits, a standing one does not.
    APawn* Pawn = SpawnPawn(true, 250, 1200);
    EnterSecondPosture(Pawn);
    EXPECT_EQ(Pawn->Posture, Postures::Crouched);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    // The centre minus the half height is the underside, which rests 0.15 above the floor at
    // height 0.
    EXPECT_NEAR(Pawn->msPosition.Location.Z - SpyCrouchHalf, 0.15f, 0.01f) << "lowered in place";
    // False means that the standing size does not fit here; the same probe gives true for the pawn
    // in the open.
    EXPECT_FALSE(ProbeCollision(Pawn, false));
    const FVector Under = Pawn->msPosition.Location;
    TryStandUp(Pawn, false, false);
    EXPECT_EQ(Pawn->Posture, Postures::Crouched) << "the ceiling keeps it down";
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    // A refused attempt must leave the pawn exactly where it was, so this compares without a
    // tolerance.
    EXPECT_EQ(Pawn->msPosition.Location, Under);

    // Out in the open it stands.
    APawn* Open = SpawnPawn(false, -1500, 0);
    EnterSecondPosture(Open);
    EXPECT_TRUE(ProbeCollision(Open, false));
    TryStandUp(Open, false, false);
    EXPECT_EQ(Open->Posture, Postures::Standing);
    EXPECT_FALSE(Open->MoveFlags & MoveFlag_IsCrouched);
    // The centre went up with the taller cylinder, so the underside is back at the same 0.15 gap.
    EXPECT_NEAR(Open->msPosition.Location.Z - MercStandHalf, 0.15f, 0.01f);
}

TEST_F(PostureTest, ACrouchedPawnWalksUnderTheCeilingAStandingOneIsStopped)
{
    APawn* Crouched = SpawnPawn(true, 0, 1160);
    Crouched->MoveFlags |= MoveFlag_EnterCrouch; // the next walking step crouches
    APawn* Standing = SpawnPawn(true, 0, 1240);
    // 30 steps of 0.05 s at 200 a second allow at most 300 units. Passing 200 therefore means the
    // crouched pawn went on under the ceiling, and staying below 100 means the standing one was
    // held at its edge.
    for (int32_t I = 0; I < 30; ++I)
    {
        Crouched->DesiredVelocity = FVector(200, 0, 0);
        Standing->DesiredVelocity = FVector(200, 0, 0);
        Tick(0.05f);
    }
    EXPECT_GT(Crouched->msPosition.Location.X, 200.0f);
    EXPECT_LT(Standing->msPosition.Location.X, 100.0f);
}
} // namespace

namespace
{
TEST_F(PostureTest, ALevelWithoutCylindersLeavesThePawnItsOwn)
{
    // An all-zero cylinder counts as not set, so SetPosture falls back to the size in the pawn's
    // own msCollision and keeps the axis upright.
    for (FPostureCylinder& Cylinder : Info->PostureCylinders)
        Cylinder = FPostureCylinder();
    APawn* Pawn = SpawnPawn(true, -1500, 0);
    Pawn->msCollision.CollisionHeight = 50.0f;
    Pawn->msCollision.CollisionRadius = 21.0f;
    SetPosture(Pawn, Postures::Posture8);
    EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight, 50.0f);
    EXPECT_EQ(Pawn->CollisionCylinder.CollisionRadius, 21.0f);
    EXPECT_EQ(Pawn->CollisionCylinder.Axis, FVector(0, 0, 1));
}
} // namespace
