// The basic actions that move a body between the ground and the air: the
// jump, the start of a fall and the landing switch the physics mode, the
// movement state and the hands; crouch and stand switch the posture.

#include "PawnTestSupport.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnPhysics.h"

#include <cmath>

namespace
{
using BasicActionsTest = PawnTest;

TEST_F(BasicActionsTest, JumpFallAndLandSwitchTheBodyBetweenAirAndGround)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    Pawn->HighJumpHeight = 48.0f;
    ASSERT_EQ(GetActionHandler(EActionRange::Range0), &RunBasicAction) << "installed with the pawn's hooks";

    // The jump: falling physics, the air state and the take-off speed of the jump's height.
    DispatchAction(Pawn, 18);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_EQ(Pawn->PawnState, PawnStates::InTheAir);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, std::sqrt(48.0f * 3000.0f), 0.01f);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_ActionRunning);

    // The landing: walking physics and state, the hands free and the body may walk off edges again.
    Pawn->WeaponLoaded = 4;
    DispatchAction(Pawn, 19);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
    EXPECT_EQ(Pawn->WeaponLoaded, 1);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_MayFallOffEdges);

    // A mercenary lands with his weapon in hand.
    APawn* Merc = SpawnPawn(false, -700, -300);
    Merc->WeaponLoaded = 1;
    DispatchAction(Merc, 20);
    EXPECT_EQ(Merc->msPhysics.Physics, PawnPhysics::Falling);
    DispatchAction(Merc, 19);
    EXPECT_EQ(Merc->WeaponLoaded, 3);

    // The start of a fall drops a weapon change under way.
    Pawn->WeaponLoaded = 5;
    DispatchAction(Pawn, 20);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_EQ(Pawn->WeaponLoaded, 1);
}

TEST_F(BasicActionsTest, CrouchAndStandSwitchThePostureWhereThereIsRoom)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->msPhysics.Physics = PawnPhysics::Walking;
    const float StandHeight = Pawn->CollisionCylinder.CollisionHeight;
    DispatchAction(Pawn, 2);
    EXPECT_EQ(Pawn->Posture, Postures::Crouched);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_LT(Pawn->CollisionCylinder.CollisionHeight, StandHeight);
    DispatchAction(Pawn, 1);
    EXPECT_EQ(Pawn->Posture, Postures::Standing);
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight, StandHeight);
    // Ids the basic actions do not know leave the body alone.
    DispatchAction(Pawn, 7);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
}
} // namespace
