// Aim assistance: the nearest visible enemy inside the window is found, the
// follow and adhesion steps stay within their per-tick limits, an idle stick
// is left alone, and the mercenary's assisted turn raises the pitch towards
// a target above but never lowers it, and lets go of a target when both stand.

#include "ControllerTestSupport.h"

#include "controller/player/AimAssist.h"
#include "engine/actor/ControllerRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace AimAssist;

// Starts every test with the sight check time reset and builds its pawns through one helper. The
// tests then call the aim functions directly, without running a controller tick.
class AimAssistTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ResetSightCheckTime();
    }
    // Away from the course's shapes (lanes y 0 to 1200).
    APawn* Teamed(bool bSpy, float X, float Y, int32_t Team, float Z = 0.0f)
    {
        // The shift is the same for every pawn, so offsets between pawns stay as the tests write
        // them: Y 0 spawns at -2000 and Y 250 at -1750.
        APawn* Pawn = SpawnPawn(bSpy, X, Y - 2000.0f, Z);
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Team;
        Pawn->PlayerReplicationInfo = Info;
        return Pawn;
    }
};

TEST_F(AimAssistTest, TheNearestVisibleEnemyInsideTheWindowIsFound)
{
    APawn* Own = Teamed(false, 0.0f, 0.0f, 1);
    APlayerController* P = PlayerOf(Own);
    P->AimAssistConeDegrees = 10.0f;
    // About 58 units away and 31 degrees off the view, so being nearest is not enough to win.
    APawn* TooClose = Teamed(true, 50.0f, -30.0f, 0);
    // Nearer than Near and only about 6 degrees off, so its team is what rules it out.
    APawn* Mate = Teamed(false, 200.0f, 20.0f, 1);
    APawn* Near = Teamed(true, 300.0f, 0.0f, 0);
    APawn* Far = Teamed(true, 600.0f, 0.0f, 0);
    // At 45 degrees, well outside the cone.
    APawn* Aside = Teamed(true, 250.0f, 250.0f, 0);
    ASSERT_TRUE(Own && TooClose && Mate && Near && Far && Aside);
    const FVector Origin = Own->msPosition.Location;
    APawn* Target = nullptr;
    FindAimTarget(3000.0f, 10.0f, P, Target, Origin, FRotator());
    EXPECT_EQ(Target, Near);
    Near->Health = 0;
    // Cleared because a search that finds nothing keeps the old value, which could pass for a
    // result.
    Target = nullptr;
    FindAimTarget(3000.0f, 10.0f, P, Target, Origin, FRotator());
    EXPECT_EQ(Target, Far);
    // A teammate is never a valid find, so seeing it afterwards proves the search wrote nothing:
    // Near is dead and Far, at 600, lies beyond the 500 range.
    Target = Mate;
    FindAimTarget(500.0f, 10.0f, P, Target, Origin, FRotator());
    EXPECT_EQ(Target, Mate) << "nothing in range: the target is left alone";
}

TEST_F(AimAssistTest, TheFollowAndAdhesionStepsStayWithinTheirLimits)
{
    APawn* Own = Teamed(true, 0.0f, 0.0f, 0);
    APawn* Enemy = Teamed(false, 600.0f, 0.0f, 1);
    ASSERT_TRUE(Own && Enemy);
    APlayerController* P = PlayerOf(Own);
    const FVector Origin = Own->msPosition.Location;
    APawn* Target = Enemy;
    int32_t YawStep = 0, PitchStep = 0;
    // The view is 8,000 units off in yaw, far more than one tick may turn, so the limit decides:
    // 64,000 * 0.01 = 640.
    FollowAimTarget(Origin, 3000.0f, Target, FRotator(0, -8000, 0), 0.01f, YawStep, PitchStep);
    EXPECT_EQ(std::abs(YawStep), 640) << "at most 64,000 a second";
    FollowAimTarget(Origin, 500.0f, Target, FRotator(), 0.01f, YawStep, PitchStep);
    EXPECT_EQ(Target, nullptr) << "out of range: dropped";

    // An idle stick stays idle; a push away from the target is damped.
    P->AimAssistWeight = 1.0f;
    // The out-of-range call above cleared the pointer, so it is set again.
    Target = Enemy;
    int32_t Yaw = 0, Pitch = 0;
    // The error of 2,000 exceeds the 1,600 that 0.05 seconds allow, so the bound is really
    // exercised.
    ApplyAimAdhesion(Origin, P, 3000.0f, 1.5f, Target, FRotator(0, -2000, 0), 0.05f, Yaw, Pitch);
    EXPECT_EQ(Yaw, 0);
    EXPECT_EQ(Pitch, 0);
    EXPECT_EQ(Target, Enemy);
    EXPECT_LE(std::abs(P->AdhesionLastYawOffset), 1600) << "the offset is at most 32,000 a second";
    Enemy->Health = 0;
    ApplyAimAdhesion(Origin, P, 3000.0f, 1.5f, Target, FRotator(0, -2000, 0), 0.05f, Yaw, Pitch);
    EXPECT_EQ(Target, nullptr) << "a dead target is released";
    EXPECT_EQ(P->AdhesionLastYawOffset, ReleasedOffset);
}

TEST_F(AimAssistTest, TheMercenarysTurnRisesTowardsATargetAboveButNeverDips)
{
    struct FCase
    {
        float TargetZ;
        bool bMoving;
        bool bPitchUp;
        bool bKept;
    } Cases[] = {{200.0f, true, true, true}, {-200.0f, true, false, true}, {200.0f, false, false, false}};
    float Lane = 0.0f;
    for (const FCase& C : Cases)
    {
        // Pawns of earlier cases stay spawned, so each case gets its own lane 500 units further
        // on.
        Lane -= 500.0f;
        APawn* Own = Teamed(false, 0.0f, Lane, 1);
        APawn* Enemy = Teamed(true, 800.0f, Lane, 0, C.TargetZ);
        ASSERT_TRUE(Own && Enemy);
        // Set again relative to the own pawn, so the height difference is exact whatever height
        // each kind spawns at.
        Enemy->msPosition.Location.Z = Own->msPosition.Location.Z + C.TargetZ;
        APlayerController* P = PlayerOf(Own);
        P->PlayerCamera = Spawn(AActor::StaticClass());
        P->PlayerCamera->msPosition.Location = Own->msPosition.Location;
        P->LookMagnitude = 500.0f;
        P->AimAssistWeight = 1.0f;
        P->AimAssistTarget = Enemy;
        P->ViewRotation = FRotator();
        // The first and third cases differ only in this velocity, so it alone decides whether the
        // target is kept.
        Own->msPhysics.Velocity = C.bMoving ? FVector(100.0f, 0.0f, 0.0f) : FVector();
        AssistMercenaryLook(P, 0.1f);
        EXPECT_EQ(P->AimAssistTarget != nullptr, C.bKept) << C.TargetZ;
        if (C.bPitchUp)
        {
            // 10,000 units a second at the blend of this distance (error not yet 0).
            EXPECT_GT(P->ViewRotation.Pitch, 800);
            // The full rate would give 10,000 * 0.1 = 1,000. The target is about 14 degrees up,
            // roughly 2,555 units, so the turn cannot have finished in this tick.
            EXPECT_LT(P->ViewRotation.Pitch, 1000);
            EXPECT_GT(P->AimAssistError, 0);
        }
        else
        {
            EXPECT_EQ(P->ViewRotation.Pitch, 0);
        }
        if (!C.bKept)
        {
            EXPECT_EQ(P->AimAssistError, NoError);
        }
    }
}
} // namespace
