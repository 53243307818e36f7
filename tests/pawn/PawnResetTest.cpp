// Begin play and the state reset: the channel fades the reset uses, every
// movement state rebuilt from its number, the values a client's copy takes
// once when it becomes relevant, and the continuations after a sequence.

#include "MeshPawnFixture.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"

namespace
{
// Pawns here have a mesh with channels, and the basic actions are installed so that DispatchAction
// can put one into a real posture. They are removed before the base fixture goes down, the reverse
// of the set-up order.
class PawnResetTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        InstallBasicActions();
    }
    void TearDown() override
    {
        RemoveBasicActions();
        MeshPawnTest::TearDown();
    }
    // A client's copy of a pawn: a simulated proxy nobody controls here.
    APawn* ClientCopy(float Y)
    {
        APawn* Pawn = MeshPawn(true, Y);
        // The missing controller matters as much as the role: the reset then takes the weapon from
        // InitWeaponLoaded and not from WeaponLoaded.
        Pawn->Controller = nullptr;
        Pawn->msNetwork.Role = ROLE_SimulatedProxy;
        return Pawn;
    }
};

TEST_F(PawnResetTest, BlendChannelRangeStepsEveryWeightTowardZero)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    // Starts the channels first, so that GetChannel below has something to return for each slot
    // used.
    for (int32_t Slot = 1; Slot <= 4; ++Slot)
        Mesh->PlayOnChannel(Slot, N(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    // The step works on the size of the weight and keeps its sign: 0.6 less 0.25 gives 0.35 and
    // -0.6 gives -0.35. Where the step is larger than what is left, as 0.25 against 0.2, the
    // weight stops at 0 and does not cross it.
    struct
    {
        float Weight, Step, After;
    } Cases[] = {{0.6f, 0.25f, 0.35f}, {-0.6f, 0.25f, -0.35f}, {1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f},
                 {0.2f, 0.25f, 0.0f}};
    for (const auto& C : Cases)
    {
        FAnimChannel* Ch = Mesh->GetChannel(2);
        Ch->Weight = C.Weight;
        // A blend still under way. The call must end it, so the target becomes the new weight and
        // no time is left; otherwise the old blend would move the weight again.
        Ch->BlendTimeLeft = 0.7f;
        // The range is half open: from 2 up to but not including 3 touches channel 2 alone.
        BlendChannelRange(Pawn, 2, 3, C.Step);
        EXPECT_NEAR(Ch->Weight, C.After, 1e-6f) << C.Weight << " by " << C.Step;
        EXPECT_EQ(Ch->TargetWeight, Ch->Weight);
        EXPECT_EQ(Ch->BlendTimeLeft, 0.0f);
    }
    // The end channel is outside the range.
    Mesh->GetChannel(3)->Weight = 0.5f;
    BlendChannelRange(Pawn, 1, 3, 1.0f);
    EXPECT_EQ(Mesh->GetChannel(3)->Weight, 0.5f);
}

TEST_F(PawnResetTest, FadingTheActionChannelsAtOnceOrOverTime)
{
    APawn* Pawn = MeshPawn(true, 0);
    FAnimChannels* Mesh = Channels(Pawn);
    for (int32_t Slot = 1; Slot <= 7; ++Slot)
    {
        Mesh->PlayOnChannel(Slot, N(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
        FAnimChannels::SetChannelWeightNow(Slot, Mesh, 0.8f);
    }
    // With a time the call only sets up the fade: the weight stays at 0.8 until the channels are
    // ticked, with 0 as its target and 0.5 seconds to go.
    FadeActionChannels(Pawn, 0.5f);
    for (int32_t Slot = 1; Slot <= 7; ++Slot)
    {
        EXPECT_EQ(Mesh->GetChannel(Slot)->Weight, 0.8f);
        EXPECT_EQ(Mesh->GetChannel(Slot)->TargetWeight, 0.0f);
        EXPECT_EQ(Mesh->GetChannel(Slot)->BlendTimeLeft, 0.5f);
    }
    // A time of zero acts at once, even over the fade just set up: the weight drops to 0 and the
    // channel stops playing.
    FadeActionChannels(Pawn, 0.0f);
    for (int32_t Slot = 1; Slot <= 7; ++Slot)
    {
        EXPECT_EQ(Mesh->GetChannel(Slot)->Weight, 0.0f);
        EXPECT_FALSE(Mesh->GetChannel(Slot)->IsPlaying());
    }
}

TEST_F(PawnResetTest, AResetRebuildsEachStatesPhysicsFromItsNumber)
{
    // Several states share one physics, for example SladM and Walking, so the physics cannot be
    // turned back into a state. The bare numbers 19 and 20 also end in walking physics.
    struct
    {
        uint8_t State;
        uint8_t Physics; // afterwards
    } Cases[] = {
        {PawnStates::Walking, PawnPhysics::Walking},   {PawnStates::OnFence, PawnPhysics::OnFence},
        {PawnStates::OnLadder, PawnPhysics::OnLadder}, {PawnStates::HangingOnLedge, PawnPhysics::OnLedge},
        {PawnStates::OnPipeV, PawnPhysics::OnPipeV},   {PawnStates::OnPipeHFire, PawnPhysics::OnPipeH},
        {PawnStates::OnZipLine, PawnPhysics::OnZipLine}, {PawnStates::SladM, PawnPhysics::Walking},
        {PawnStates::FallKO, PawnPhysics::Falling},    {PawnStates::HyperCrouchKO, PawnPhysics::HyperCrouching},
        {19, PawnPhysics::Walking},                    {20, PawnPhysics::Walking},
    };
    float Y = 0;
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(int(C.State));
        APawn* Pawn = MeshPawn(true, Y += 300);
        // Only the number is written, with none of the setup that entering the state would do, so
        // the physics afterwards comes from the reset alone.
        Pawn->PawnState = C.State;
        ResetActionState(Pawn);
        EXPECT_EQ(Pawn->PawnState, C.State);
        EXPECT_EQ(Pawn->msPhysics.Physics, C.Physics);
    }
}

TEST_F(PawnResetTest, AResetKeepsThePostureAndTheWeaponOfAControlledPawn)
{
    APawn* Crouched = MeshPawn(true, 0);
    DispatchAction(Crouched, 2);
    // Checked first, as the rest of the case would prove nothing if the action had not made the
    // pawn crouch.
    ASSERT_TRUE(Crouched->MoveFlags & MoveFlag_IsCrouched);
    // Sets the state by hand, so that the reset rebuilds walking and has to carry the crouch over
    // by itself.
    Crouched->PawnState = PawnStates::Walking;
    Crouched->WeaponLoaded = 3;
    ResetActionState(Crouched);
    EXPECT_TRUE(Crouched->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Crouched->Posture, Postures::Crouched);
    EXPECT_EQ(Crouched->WeaponLoaded, 3);

    APawn* Standing = MeshPawn(false, 300);
    Standing->PawnState = PawnStates::Walking;
    ResetActionState(Standing);
    EXPECT_FALSE(Standing->MoveFlags & MoveFlag_IsCrouched);
    EXPECT_EQ(Standing->Posture, Postures::Standing);

    // Without a controller the weapon state is the class's initial one.
    APawn* Copy = ClientCopy(600);
    Copy->WeaponLoaded = 3;
    Copy->InitWeaponLoaded = 1;
    ResetActionState(Copy);
    EXPECT_EQ(Copy->WeaponLoaded, 1);
}

TEST_F(PawnResetTest, AClientCopyTakesTheReceivedStateOnceWithinTheWindow)
{
    // Ages are measured against this clock. A value stamped 8 is two seconds old at 10 and is
    // taken; one stamped 10 is five seconds old at 15 and is not.
    Info->TimeSeconds = 10.0f;
    APawn* Pawn = ClientCopy(0);
    APawn* Grabber = MeshPawn(false, 300);
    Pawn->SavedPawnState = PawnStates::Grabbed;
    Pawn->SavedCurrentGE = 7;
    Pawn->iCurrentGE = 3;
    Pawn->StateRestoreTime = 8.0f; // received two seconds ago
    Pawn->SavedGrabbingPawn = Grabber;
    Pawn->GrabRestoreTime = 8.0f;
    ResetActionState(Pawn);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Grabbed);
    EXPECT_EQ(Pawn->iCurrentGE, 7);
    // The element that was current moves to the previous one when the saved 7 replaces it.
    EXPECT_EQ(Pawn->iPreviousGE, 3);
    // The saved grabber becomes both the holder and the follow target, and the grabbed pawn moves
    // by following.
    EXPECT_EQ(Pawn->HoldingPawn, Grabber);
    EXPECT_EQ(Pawn->FollowTarget, Grabber);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Follow);
    // Taking the values zeroes their stamp, which is what keeps a later reset from taking them
    // again.
    EXPECT_FLOAT_EQ(Pawn->StateRestoreTime, 0.0f);

    // Five seconds later the saved values are spent.
    Info->TimeSeconds = 15.0f;
    // A state different from the saved one, so that a second restore would show.
    Pawn->PawnState = PawnStates::OnFence;
    ResetActionState(Pawn);
    EXPECT_EQ(Pawn->PawnState, PawnStates::OnFence);

    // Values that arrived too long ago are not taken.
    APawn* Late = ClientCopy(600);
    Late->PawnState = PawnStates::Walking;
    Late->SavedPawnState = PawnStates::OnLadder;
    Late->StateRestoreTime = 10.0f; // five seconds before now
    ResetActionState(Late);
    EXPECT_EQ(Late->PawnState, PawnStates::Walking);
}

TEST_F(PawnResetTest, PostNetBeginPlayResetsOnlyAPawnInAState)
{
    APawn* Idle = ClientCopy(0);
    // A mark that a reset would change; it has to survive for a pawn in state 0, while the counter
    // is set all the same.
    Idle->msPhysics.Physics = PawnPhysics::Falling;
    PawnPostNetBeginPlay(Idle);
    EXPECT_EQ(Idle->PostNetCounter, -10);
    EXPECT_EQ(Idle->msPhysics.Physics, PawnPhysics::Falling); // state 0: left alone

    APawn* OnFence = ClientCopy(300);
    OnFence->PawnState = PawnStates::OnFence;
    PawnPostNetBeginPlay(OnFence);
    EXPECT_EQ(OnFence->msPhysics.Physics, PawnPhysics::OnFence);
}

TEST_F(PawnResetTest, PostBeginPlaySetsTheViewAndTheStandingCylinder)
{
    APawn* Pawn = MeshPawn(true, 0);
    // Three different values show which component goes where: the third one, the roll, ends up in
    // NetViewYaw.
    Pawn->msPosition.Rotation = FRotator(100, 200, 300);
    Pawn->BaseEyeHeight = 38.0f;
    Pawn->TimedEffects[1] = FTimedEffect{0.5f, 3.0f};
    // Leaves the standing posture first, so the standing height checked below must come from begin
    // play.
    EnterSecondPosture(Pawn);
    PawnPostBeginPlay(Pawn);
    EXPECT_EQ(Pawn->EyeHeight, 38.0f);
    EXPECT_EQ(Pawn->CurrentVisionMode, 5);
    EXPECT_EQ(Pawn->NetViewPitch, 100);
    EXPECT_EQ(Pawn->NetYaw, 200);
    EXPECT_EQ(Pawn->NetViewYaw, 300);
    EXPECT_EQ(Pawn->CoopMoveStartLocation, Pawn->msPosition.Location);
    EXPECT_EQ(Pawn->CollisionCylinder.CollisionHeight, SpyStandHalf);
    EXPECT_EQ(Pawn->TimedEffects[1].EndTime, 0.0f);
}

TEST_F(PawnResetTest, AfterASequenceThePawnRunsOnOrCrouchesWhereItCannotStand)
{
    APawn* Open = MeshPawn(true, 0);
    Open->msPhysics.Physics = PawnPhysics::RootMotion;
    ResumeWalkingAfterSequence(Open);
    EXPECT_EQ(Open->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_EQ(Open->PawnState, PawnStates::Walking);
    // With room to stand the pawn carries on at 0.7 of its run speed; under the low ceiling below
    // it crouches and gets 0.2.
    EXPECT_NEAR(Open->DesiredVelocity.X, 0.7f * Open->RunSpeed, 0.01f);

    // Lane y 1200 has a ceiling 70 above the floor.
    APawn* Low = MeshPawn(true, 1200);
    Low->msPosition.Location.X = 250;
    EnterSecondPosture(Low);
    ResumeWalkingAfterSequence(Low);
    EXPECT_EQ(Low->Posture, Postures::Crouched);
    EXPECT_NEAR(Low->DesiredVelocity.X, 0.2f * Low->RunSpeed, 0.01f);

    // The other continuation goes straight to the full run speed.
    APawn* Runner = MeshPawn(false, 300);
    RunAfterSequence(Runner);
    EXPECT_NEAR(Runner->DesiredVelocity.X, Runner->RunSpeed, 0.01f);
    EXPECT_EQ(Runner->msPhysics.Physics, PawnPhysics::Walking);
}
} // namespace
