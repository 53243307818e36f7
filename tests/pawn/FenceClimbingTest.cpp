// Climbing a fence: the climbable-surface probe, climbing in the surface's
// plane with the turn toward it bounded, stepping off onto the floor,
// falling off where the surface stops being climbable, the half turn over
// the top, the move onto a ledge above, and a hanging spy climbing down onto
// the fence below its ledge.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LedgeHanging.h"

#include <gtest/gtest.h>

namespace
{
// Puts a spy on a fence and checks where the climbing physics moves it and which action and state
// it asks for. A transfer runs over several PhysOnFence calls: one call stores the transfer kind
// on the controller and the target element on the pawn, later calls carry the pawn there even with
// no input, and the action is recorded on arrival. Until then the action list stays empty, which
// the loops use as their stop condition. The remaining tests call the probe, the room check, the
// step and the input helpers directly, and the last one enters the fence from ledge physics.
constexpr float HangDistance = 30.0f;
// Below the fence top at 300 this gives 240, the height from which the half turn starts.
constexpr float TopOffset = 60.0f;
constexpr float LedgeOffset = 70.0f;

// A fence 10 thick across x 0..10 and 300 high, climbable for y below 100,
// a plain wall beyond; the pawn climbs on its -x side. A floor at z 0.
class FenceClimbingTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->FenceHangDistance = HangDistance;
        Info->FenceTopOffset = TopOffset;
        Info->FenceLedgeOffset = LedgeOffset;
        Hash->AddBox(FVector(-1000, -1000, -100), FVector(1000, 1000, 0), 3);
        // The fence and the plain wall share the same front face at x 0 and the same height, and
        // meet at y 100, so only the material tells them apart.
        Hash->AddBox(FVector(0, -300, 0), FVector(10, 100, 300), 3, FenceMaterial);
        Hash->AddBox(FVector(0, 100, 0), FVector(10, 400, 300), 3, PlainMaterial);
    }

    // Places a spy HangDistance in front of the x 0 face. Z is the middle of the body, not its
    // feet, and yaw 0 faces the fence along +x. Clearing the target element means the first
    // PhysOnFence call starts with no transfer target.
    APawn* Climber(float Y, float Z, int32_t Yaw = 0)
    {
        APawn* Pawn = SpawnPawn(true, -HangDistance, Y);
        Pawn->msPosition.Location.Z = Z;
        Pawn->msPosition.Rotation = FRotator(0, Yaw, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnFence;
        Pawn->TargetElementId = -1;
        return Pawn;
    }
};

TEST_F(FenceClimbingTest, TheProbeTellsAClimbableSurfaceFromAPartlyClimbableOne)
{
    struct
    {
        float Y, Z;
        int32_t Yaw;
        int32_t Expected;
        const char* What;
    } Cases[] = {
        {-100, 150, 0, ClimbTarget_Climbable, "the middle of the fence"},
        {90, 150, 0, ClimbTarget_Partial, "a body corner over the plain wall"},
        {300, 150, 0, ClimbTarget_Partial, "the plain wall"},
        {-100, 280, 0, ClimbTarget_Partial, "the body's top corners above the fence"},
        {-100, 320, 0, ClimbTarget_None, "above the fence"},
        {-100, 150, 32768, ClimbTarget_None, "facing away"},
    };
    for (const auto& C : Cases)
    {
        APawn* Pawn = Climber(C.Y, C.Z, C.Yaw);
        // A marker value that shows whether the probe wrote the field: a fully climbable surface
        // stores its material index here, while a partial or missing one must leave it alone.
        Pawn->FloorItem = -5;
        FVector HitLocation, Normal;
        // Starts as a non-null pointer, so the null check below proves that the probe resets it.
        AActor* Actor = Pawn;
        const int32_t Kind = ProbeClimbTarget(Pawn, Pawn->msPosition.Location, HitLocation, Normal, &Actor);
        EXPECT_EQ(Kind, C.Expected) << C.What;
        EXPECT_EQ(Actor, nullptr) << C.What;
        if (Kind == ClimbTarget_Climbable)
        {
            EXPECT_NEAR(HitLocation.X, 0.0f, 0.05f);
            // The normal points out of the fence toward the climber, against its facing.
            EXPECT_NEAR(Normal.X, -1.0f, 0.001f);
            EXPECT_EQ(Pawn->FloorItem, FenceMaterial->GetIndex());
        }
        else
        {
            EXPECT_EQ(Pawn->FloorItem, -5) << C.What;
        }
    }
}

TEST_F(FenceClimbingTest, ClimbingMovesInTheSurfacePlaneAndTurnsTowardItAtABoundedRate)
{
    APawn* Pawn = Climber(-100, 150);
    // A tenth of a second at 50 sideways and 100 up moves the pawn 5 along y and 10 along z, while
    // x keeps the hang distance.
    PhysOnFence(Pawn, 0.1f, FVector(0, 50, 100));
    EXPECT_NEAR(Pawn->msPosition.Location.X, -HangDistance, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.Y, -95.0f, 0.05f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, 160.0f, 0.05f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 100.0f, 0.5f);
    EXPECT_TRUE(Actions(Pawn).empty());

    // Turned 8000 units off the surface, a tenth of a second turns 6000 back.
    APawn* Turned = Climber(-200, 150, 8000);
    PhysOnFence(Turned, 0.1f, FVector(0, 0, 10));
    // The mask keeps the low 16 bits, one full turn, so the check holds however the yaw is
    // wrapped.
    EXPECT_EQ(Turned->msPosition.Rotation.Yaw & 0xFFFF, 2000);
}

TEST_F(FenceClimbingTest, ReachingTheFloorStepsOffAndAStillPawnOffTheFenceFallsOff)
{
    APawn* Low = Climber(-100, 50);
    PhysOnFence(Low, 0.1f, FVector(0, 0, -100));
    EXPECT_EQ(LastAction(Low), 297);
    EXPECT_EQ(LastState(Low), FName(u"SpyWalking"));

    // The same spot the probe test calls partly climbable. With no input the pawn does not stay
    // there but drops into the air state.
    APawn* Still = Climber(90, 150);
    PhysOnFence(Still, 0.1f, FVector());
    EXPECT_EQ(LastAction(Still), 118);
    EXPECT_EQ(LastState(Still), FName(u"SpyInTheAir"));

    // The server's copy of a remote player's pawn only moves.
    APawn* Remote = Climber(95, 150);
    // This pawn also overlaps the plain wall, where the one above fell off, so the empty action
    // list comes from the remote role alone.
    Remote->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    PhysOnFence(Remote, 0.1f, FVector());
    EXPECT_TRUE(Actions(Remote).empty());
}

TEST_F(FenceClimbingTest, ClimbingUnderTheTopApproachesAndStartsTheHalfTurn)
{
    // The element's edge runs along the fence top at z 300, and its third point lies on the
    // climber's side.
    const int32_t Top = Add(GEK_Fence, {0, -300, 300}, {0, 100, 300}, {-10, -300, 300});
    APawn* Pawn = Climber(-100, 232);
    PhysOnFence(Pawn, 0.1f, FVector(0, 0, 20));
    // The first call only chooses the target; the action waits until the approach is finished.
    EXPECT_TRUE(Actions(Pawn).empty());
    EXPECT_EQ(Pawn->Controller->TransferKind, FenceTransfer_HalfTurn);
    EXPECT_EQ(Pawn->TargetElementId, Top);
    // The approach climbs at most 14 in a tenth of a second toward 240.
    for (int32_t I = 0; I < 10 && Actions(Pawn).empty(); ++I)
    {
        const float Before = Pawn->msPosition.Location.Z;
        // No input is given from here on: the stored target alone keeps the pawn climbing.
        PhysOnFence(Pawn, 0.1f, FVector());
        EXPECT_LE(Pawn->msPosition.Location.Z - Before, 14.01f);
    }
    EXPECT_EQ(LastAction(Pawn), 117);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOnFenceHalfTurn"));
    EXPECT_LE(Pawn->msPosition.Location.Z, 240.5f);
}

TEST_F(FenceClimbingTest, TheHalfTurnNeedsRoomOverTheTop)
{
    // The approach point of a half turn: the hang distance out from the face and TopOffset below
    // the top.
    const FVector Point(-HangDistance, -100, 240);
    const FVector Normal(-1, 0, 0);
    APawn* Pawn = Climber(-100, 150);
    EXPECT_EQ(CanHalfTurnOverFence(Pawn, Point, Normal), FenceTransfer_HalfTurn);
    // A roof over the far side blocks the way over.
    Hash->AddBox(FVector(20, -1000, 380), FVector(200, 1000, 420), 3);
    // The roof starts 80 above the fence top and beyond its far face, so it leaves the climbing
    // side free and closes only the space the pawn would pass through.
    EXPECT_EQ(CanHalfTurnOverFence(Pawn, Point, Normal), 0);
}

TEST_F(FenceClimbingTest, ALedgeAboveTheFenceBecomesTheTarget)
{
    // A ledge across the fence 60 above the climber.
    const int32_t Ledge = Add(GEK_Ledge, {0, -300, 220}, {0, 100, 220}, {-10, -300, 220});
    APawn* Pawn = Climber(-100, 160);
    PhysOnFence(Pawn, 0.1f, FVector(0, 0, 20));
    // The ledge lies within reach while the fence top is still 140 above, so the climb turns into
    // a move onto the ledge.
    EXPECT_EQ(Pawn->Controller->TransferKind, FenceTransfer_ToLedge);
    EXPECT_EQ(Pawn->TargetElementId, Ledge);
    for (int32_t I = 0; I < 10 && Actions(Pawn).empty(); ++I)
        PhysOnFence(Pawn, 0.1f, FVector());
    EXPECT_EQ(LastAction(Pawn), 122);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyOnFence_To_Ledge"));
    // On arrival the targeted ledge becomes the element the pawn is on.
    EXPECT_EQ(Pawn->iCurrentGE, Ledge);
}

TEST_F(FenceClimbingTest, TheStepTowardAPointBoundsItsRise)
{
    struct
    {
        float ToZ;
        float StepZ;
        bool bArrived;
    } Cases[] = {{100, 14, false}, {-100, -14, false}, {10, 10, true}, {0.3f, 0.3f, true}};
    for (const auto& C : Cases)
    {
        FVector Step;
        // The rise is limited to 14 either way for a tenth of a second, while x is taken whole.
        // The result is true once the remaining height fits in one step: 10 arrives, 100 climbs 14
        // and does not.
        EXPECT_EQ(FenceStepTowardPoint(FVector(0, 0, 0), FVector(5, 6, C.ToZ), Step, 0.1f), C.bArrived) << C.ToZ;
        EXPECT_NEAR(Step.Z, C.StepZ, 0.001f);
        EXPECT_NEAR(Step.X, 5.0f, 0.001f);
    }
    APawn* Pawn = Climber(-100, 150);
    const FVector In = FenceInputFromAcceleration(Pawn, FVector(7, 5, 3));
    // The 7 along x points into the fence and is dropped; the parts along the surface pass
    // unchanged.
    EXPECT_NEAR(In.X, 0.0f, 0.001f);
    EXPECT_NEAR(In.Y, 5.0f, 0.001f);
    EXPECT_NEAR(In.Z, 3.0f, 0.001f);
}

TEST_F(FenceClimbingTest, AHangingSpyAskingDownClimbsOntoTheFenceBelow)
{
    Info->LedgeHangDistance = 20.0f;
    Info->LedgeHangDrop = 90.0f;
    Info->LedgeEndMargin = 40.0f;
    const int32_t Ledge = Add(GEK_Ledge, {0, -300, 300}, {0, 100, 300}, {-10, -300, 300});
    APawn* Pawn = SpawnPawn(true, -20.0f, -100);
    // The body's top hangs LedgeHangDrop below the ledge, at 210. Taking off the half height and a
    // gap of 0.15 gives the middle of the body.
    Pawn->msPosition.Location = FVector(-20.0f, -100.0f, 300.0f - 90.0f - SpyStandHalf - 0.15f);
    Pawn->msPosition.Rotation = FRotator(0, 0, 0);
    Pawn->msPhysics.Physics = PawnPhysics::OnLedge;
    Pawn->iCurrentGE = Ledge;
    Pawn->TargetElementId = -1;
    // A first call without input shows that the pawn just hangs. The acceleration stays zero in
    // the second call too, so the down flag alone causes the transfer.
    PhysHangingOnLedge(Pawn, 0.1f, FVector());
    EXPECT_TRUE(Actions(Pawn).empty());
    Pawn->Controller->MoveInputFlags = ClimbInput_Down;
    PhysHangingOnLedge(Pawn, 0.1f, FVector());
    EXPECT_EQ(LastAction(Pawn), 123);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyLedge_To_Fence"));
}
} // namespace
