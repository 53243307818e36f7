// The first fifty actions on a pawn drawing the synthetic skeleton: which
// jump the gait picks, the push-off velocities, the weapon and stance
// actions, the full reset and the moves onto an element.

#include "MeshPawnFixture.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnPhysics.h"

#include <cmath>

namespace
{
class ActionGroup0Test : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        AddSequence(u"Sprint", 240.0f);
        AddSequence(u"Move38", 0.0f);
    }
    APawn* ResetSpy(float Y) { return ActingSpy(Y); }
};

TEST_F(ActionGroup0Test, AJumpTakesOffFromTheFootTheGaitIsOn)
{
    struct
    {
        float SpeedX;
        float Phase;
        const char16_t* Jump;
    } Cases[] = {
        {10.0f, 0.3f, u"JumpStand"}, // exactly 10 a second still stands
        {11.0f, 0.05f, u"JumpA"},    {11.0f, 0.1f, u"JumpB"}, {11.0f, 0.6f, u"JumpB"},
        {300.0f, 0.7f, u"JumpA"},
    };
    float Y = -300;
    for (const auto& C : Cases)
    {
        APawn* Pawn = ResetSpy(Y += 40);
        FAnimChannel* Gait = Pawn->LayerAnimNodes[0]->IncomingChannel(0);
        ASSERT_TRUE(Gait);
        Gait->SetPosition(C.Phase * Gait->GetLength());
        Pawn->msPhysics.Velocity = FVector(C.SpeedX, 0.0f, -50.0f);
        DispatchAction(Pawn, 18);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(C.Jump)) << C.SpeedX << " at " << C.Phase;
        // The take-off adds to the vertical speed; it does not replace it.
        EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, -50.0f + std::sqrt(Pawn->HighJumpHeight * 3000.0f), 0.01f);
    }
}

TEST_F(ActionGroup0Test, APushOffIntoAFallDependsOnWhoControlsThePawnAndTheRoomAhead)
{
    // Controlled here, from walking: a small hop backwards.
    APawn* Pawn = ResetSpy(0);
    Pawn->msPhysics.Velocity = FVector(100, 0, 0);
    DispatchAction(Pawn, 28);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Falling);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, -20.0f, 1e-4f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, 5.0f, 1e-4f);

    // From root motion with room ahead: a fifth of the run speed along the velocity and a lift.
    APawn* Free = ResetSpy(300);
    Free->RunSpeed = 500.0f;
    Free->HighJumpHeight = 24.0f;
    Free->msPhysics.Physics = PawnPhysics::RootMotion;
    Free->msPhysics.Velocity = FVector(0, 30, 0);
    DispatchAction(Free, 28);
    EXPECT_NEAR(Free->msPhysics.Velocity.Y, 100.0f, 1e-3f);
    EXPECT_NEAR(Free->msPhysics.Velocity.Z, std::sqrt(24.0f * 1500.0f), 1e-3f);

    // Nobody controls the copy here: its velocity is left as it came.
    APawn* Copy = ResetSpy(600);
    Copy->Controller = nullptr;
    Copy->msPhysics.Velocity = FVector(7, 8, 9);
    DispatchAction(Copy, 28);
    EXPECT_EQ(Copy->msPhysics.Velocity, FVector(7, 8, 9));
}

TEST_F(ActionGroup0Test, StanceAndLookActionsInTheWalkHackingState)
{
    APawn* Pawn = ResetSpy(0);
    DispatchAction(Pawn, 49);
    EXPECT_EQ(Pawn->PawnState, PawnStates::WalkHacking);
    // Standing up a standing pawn only asks for the look flag.
    DispatchAction(Pawn, 1);
    DispatchAction(Pawn, 1);
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Pawn->PawnState, PawnStates::WalkHacking);
    // Crouching while hacking keeps the state.
    DispatchAction(Pawn, 2);
    EXPECT_TRUE(Pawn->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Pawn->PawnState, PawnStates::WalkHacking);
    DispatchAction(Pawn, 47);
    EXPECT_TRUE(Pawn->PawnFlags & (1u << 24));
    DispatchAction(Pawn, 46);
    EXPECT_FALSE(Pawn->PawnFlags & (1u << 24));
    DispatchAction(Pawn, 48);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
}

TEST_F(ActionGroup0Test, TheFullResetRestoresHealthEffectsAndTheSidesRest)
{
    APawn* Spy = ResetSpy(0);
    const int32_t Healthy = static_cast<const APawn*>(Spy->GetClass()->GetDefaultObject())->Health;
    Spy->Health = Healthy - 40;
    Spy->TimedEffects[1] = FTimedEffect{0.5f, 12.0f};
    Spy->SlowMotion = Spy->AppliedSlowMotion = 0.25f;
    Spy->WeaponLoaded = 3;
    DispatchAction(Spy, 5);
    EXPECT_EQ(Spy->Health, Healthy);
    EXPECT_EQ(Spy->TimedEffects[1].Factor, 0.0f);
    EXPECT_EQ(Spy->TimedEffects[1].EndTime, 0.0f);
    EXPECT_EQ(Spy->SlowMotion, 1.0f);
    EXPECT_EQ(Spy->AppliedSlowMotion, 1.0f);
    EXPECT_EQ(Spy->WeaponLoaded, 1);
    EXPECT_EQ(Spy->PawnState, PawnStates::Walking);
    EXPECT_TRUE(Spy->MoveFlags & MoveFlag_IsCrouched) << "a spy rests crouched";

    APawn* Merc = MeshPawn(false, 200);
    DispatchAction(Merc, 5);
    EXPECT_EQ(Merc->WeaponLoaded, 3);
    EXPECT_EQ(Merc->WeaponGripMode, 1);
}

TEST_F(ActionGroup0Test, TheSprintStartMeasuresItsSequencesNaturalSpeed)
{
    APawn* Pawn = ResetSpy(0);
    Pawn->SprintAnim = N(u"Sprint");
    DispatchAction(Pawn, 24);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Sprint);
    // The test chunk's root covers 200 units over its keys: 200 × 30 a second / 30 frames.
    EXPECT_NEAR(Pawn->SprintSpeed, 200.0f, 1.0f);
}

TEST_F(ActionGroup0Test, MovesOntoAnElementAimAtTheHangPointBesideIt)
{
    FGeometrySet& Set = Level->GeometrySet;
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {-1700, 0, 200}, {-1300, 0, 200}, {-1700, 10, 200}));
    Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {-1300, 50, 200}, {-1700, 50, 200}, {-1300, 60, 200}));
    Info->LedgeHangDistance = 30.0f;
    struct
    {
        int32_t Action;
        bool bVertical;
    } Cases[] = {{38, false}, {39, false}, {36, false}, {44, true}};
    for (const auto& C : Cases)
    {
        APawn* Pawn = ResetSpy(0);
        Pawn->ActionAnims[8] = Pawn->ActionAnims[10] = Pawn->ActionAnims[11] = Pawn->ActionAnims[12] = N(u"Move38");
        Pawn->iCurrentGE = 0;
        Pawn->iPreviousGE = 1;
        DispatchAction(Pawn, C.Action);
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::RootMotion) << C.Action;
        EXPECT_EQ(Pawn->RootMotionMode, 3);
        if (C.bVertical)
        {
            EXPECT_NE(Pawn->RootMotionOffset.Z, 0.0f) << "a hang under a pipe keeps its height";
        }
        else
        {
            EXPECT_EQ(Pawn->RootMotionOffset.Z, 0.0f) << C.Action;
        }
        // Where the move ends: beside the foot of the earlier element's second
        // point on the current element's line, by the kind's hang distance.
        FVector A1, A2, AN, B1, B2, BN;
        ASSERT_TRUE(GetGeometryElementSegment(*Level, 0, A1, A2, AN));
        ASSERT_TRUE(GetGeometryElementSegment(*Level, 1, B1, B2, BN));
        const FVector Along = (A2 - A1).NormalOrZero();
        const FVector Foot = A1 + Along * ((B2 - A1) | Along);
        // The pipe distances are not level tuning yet (0); a hang under a
        // pipe stands off by the pawn's radius.
        FVector Target = C.Action == 44 ? Foot + BN * Pawn->CollisionCylinder.CollisionRadius : Foot;
        if (C.Action == 38 || C.Action == 39)
        {
            FVector U = (B1 - B2).NormalOrZero();
            const float Facing = U.X; // the pawn faces +X
            if ((C.Action == 38 && Facing < 0.0f) || (C.Action == 39 && Facing > 0.0f))
                U = U * -1.0f;
            Target = Foot + (BN + U).NormalOrZero() * 30.0f;
        }
        const FVector End = Pawn->msPosition.Location + Pawn->RootMotionOffset;
        EXPECT_NEAR(End.X, Target.X, 0.01f) << C.Action;
        EXPECT_NEAR(End.Y, Target.Y, 0.01f) << C.Action;
    }
}
TEST_F(ActionGroup0Test, TheGetUpsEndInTheWalkingSetOfTheirStance)
{
    APawn* Spy = ResetSpy(0);
    DispatchAction(Spy, 20);
    ASSERT_EQ(Spy->msPhysics.Physics, PawnPhysics::Falling);
    DispatchAction(Spy, 297);
    EXPECT_EQ(Spy->PawnState, PawnStates::Walking);
    EXPECT_EQ(Spy->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_FALSE(Spy->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Spy->WeaponLoaded, 1) << "a spy keeps his hands";
    DispatchAction(Spy, 298);
    EXPECT_TRUE(Spy->MoveFlags & MoveFlag_IsCrouched);

    APawn* Merc = MeshPawn(false, 200);
    Merc->WeaponLoaded = 1;
    DispatchAction(Merc, 297);
    EXPECT_EQ(Merc->WeaponLoaded, 3) << "a mercenary gets up armed";
}

} // namespace
