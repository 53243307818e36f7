// The pipe states' begin and end natives and the two termination states:
// what each leaves in the pawn's record and on its mesh's channels.

#include "MeshPawnFixture.h"

#include "engine/actor/ControllerRecords.h"
#include "pawn/movement/PipeStates.h"
#include "pawn/movement/RopeStates.h"
#include "pawn/movement/TerminationStates.h"

#include <gtest/gtest.h>

namespace
{
// These tests call the begin and end natives of the pipe and termination states on a fixture pawn,
// first directly and later through EnterPawnState, and compare the pawn's fields and animation
// channels with what each should leave. The channel tests first bring the layers to a known raised
// state with RaiseAll, then run one native and look for a started fade or its absence. Nothing
// advances the animation in between, so they see a blend at its very start. The last two tests
// chain several state changes on one pawn, so each step starts from what the previous one left.
class PipeAndTerminationStatesTest : public MeshPawnTest
{
protected:
    // Every channel of the root set and of the upper node at full weight, playing.
    static void RaiseAll(APawn* Pawn)
    {
        // The upper node may be null and a channel slot may be empty; both are skipped, so this
        // works on a partly built pawn.
        for (FAnimChannels* Set : {Channels(Pawn), Pawn->UpperAnimNode})
            for (int32_t I = 0; Set && I < Set->Channels.Num(); ++I)
                if (FAnimChannel* C = Set->GetChannel(I))
                {
                    C->Weight = C->TargetWeight = 1.0f;
                    C->BlendTimeLeft = 0.0f;
                    // ACF_ActivateOnBlendEnd is cleared here so that finding it set later proves
                    // the native under test started a blend.
                    C->Flags = (C->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
                }
    }
    // Needs RaiseAll beforehand: a fade that has just begun has target 0 and its full time left,
    // while the weight still reads the raised 1. A failed ASSERT leaves this helper but not the
    // test that called it.
    static void ExpectFading(FAnimChannels* Set, int32_t Index, float Time, const char* What)
    {
        SCOPED_TRACE(What);
        FAnimChannel* C = Set->GetChannel(Index);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(C->TargetWeight, 0.0f);
        EXPECT_EQ(C->Weight, 1.0f);
        EXPECT_EQ(C->BlendTimeLeft, Time);
        EXPECT_NE(C->Flags & ACF_ActivateOnBlendEnd, 0u);
    }
    static void ExpectUntouched(FAnimChannels* Set, int32_t Index)
    {
        FAnimChannel* C = Set->GetChannel(Index);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(C->TargetWeight, 1.0f);
        EXPECT_EQ(C->BlendTimeLeft, 0.0f);
        EXPECT_EQ(C->Flags & ACF_ActivateOnBlendEnd, 0u);
    }
};

TEST_F(PipeAndTerminationStatesTest, EachPipeStateSetsItsCodeCameraAndLookControl)
{
    struct
    {
        void (*Begin)(APawn*);
        uint8_t State;
        int32_t Camera; // -1: left as it was
        uint32_t Look;
    } Cases[] = {
        {&PawnOnPipeHBeginState, PawnStates::OnPipeH, 4, IK_ViewLook},
        {&PawnOnPipeH4PBeginState, PawnStates::OnPipeH4P, 5, 0},
        {&PawnOnPipeVBeginState, PawnStates::OnPipeV, 10, IK_ViewLook},
        {&PawnOnPipeHFireBeginState, PawnStates::OnPipeHFire, -1, 16},
        {&PawnOnPipeH4PFireBeginState, PawnStates::OnPipeH4PFire, -1, 16},
    };
    float Y = -400.0f;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(int32_t(Case.State));
        // Y grows before it is used, so the pawns stand at -340, -280 and so on up to -100, each
        // in its own place while the earlier ones remain.
        APawn* Pawn = LayeredPawn(true, Y += 60.0f);
        // 13 is none of the cameras in the table, so a native that leaves the camera alone can be
        // told from one that sets it.
        Pawn->CameraMode = 13;
        // The begin natives must replace this mask, not add to it: the check below compares the
        // whole value.
        Pawn->IKType = IK_FootAndAim | IK_HeadLook;
        Pawn->PawnFlags |= 0x1000000u | PawnFlag_AutoGrabAllowed;
        Case.Begin(Pawn);
        EXPECT_EQ(Pawn->PawnState, Case.State);
        EXPECT_EQ(Pawn->CameraMode, Case.Camera < 0 ? 13 : Case.Camera);
        EXPECT_EQ(Pawn->IKType, Case.Look);
        // Only the firing hang drops the held-aim bit; nothing else changes.
        const bool bDropsAim = Case.State == PawnStates::OnPipeHFire;
        EXPECT_EQ((Pawn->PawnFlags & 0x1000000u) != 0, !bDropsAim);
        EXPECT_NE(Pawn->PawnFlags & PawnFlag_AutoGrabAllowed, 0u);
    }
}

TEST_F(PipeAndTerminationStatesTest, LeavingAFiringHangFadesItsLayersAndGivesBackTheHangCamera)
{
    for (bool bFourLimbs : {false, true})
        for (uint8_t Loaded : {uint8_t(2), uint8_t(3)})
        {
            SCOPED_TRACE(testing::Message() << "four limbs " << bFourLimbs << " loaded " << int32_t(Loaded));
            APawn* Pawn = LayeredPawn(true, bFourLimbs ? 200.0f + Loaded * 60 : -200.0f + Loaded * 60);
            // RaiseAll reaches this node through UpperAnimNode, so the alias also gives the firing
            // layers their starting weights.
            Pawn->AuxAnimNodes[2] = Pawn->UpperAnimNode; // a blend node with firing sub-channels 1 and 2
            RaiseAll(Pawn);
            Pawn->CameraMode = 6;
            Pawn->WeaponLoaded = Loaded;
            Pawn->AnimFlags = 0;
            // Differs from the 0.2 expected below, which shows that these fades don't take their
            // length from MoveBlendTime.
            Pawn->MoveBlendTime = 0.5f;
            if (bFourLimbs)
                PawnOnPipeH4PFireEndState(Pawn);
            else
                PawnOnPipeHFireEndState(Pawn);
            // A held weapon goes back to the hands and the camera to the hang's.
            EXPECT_EQ(Pawn->WeaponLoaded, Loaded == 2 ? 1 : Loaded);
            // Loaded 2 becomes 1 and the camera goes from 6 to 4, for the four-limb variant too;
            // loaded 3 leaves both fields as they were.
            EXPECT_EQ(Pawn->CameraMode, Loaded == 2 ? 4 : 6);
            EXPECT_EQ((Pawn->AnimFlags & 0x2u) != 0, bFourLimbs);
            ExpectFading(Channels(Pawn), 4, 0.2f, "mesh channel 4");
            ExpectFading(Pawn->AuxAnimNodes[2], 1, 0.2f, "firing layer 1");
            ExpectFading(Pawn->AuxAnimNodes[2], 2, 0.2f, "firing layer 2");
            // The neighbours of the faded channels must keep their weights, so a native that
            // cleared the whole node would fail here.
            ExpectUntouched(Pawn->AuxAnimNodes[2], 0);
            ExpectUntouched(Pawn->AuxAnimNodes[2], 3);
            ExpectUntouched(Channels(Pawn), 3);
        }
}

TEST_F(PipeAndTerminationStatesTest, LeavingAFiringHangWithoutLayersIsHarmless)
{
    APawn* Pawn = SpawnPawn(true, -1500, 900); // no mesh, no aux nodes, no hand controls
    Pawn->WeaponLoaded = 2;
    // The first call already turns 2 into 1, so the second runs with no weapon in hand and must
    // leave the 1 alone.
    PawnOnPipeH4PFireEndState(Pawn);
    PawnOnPipeHFireEndState(Pawn);
    EXPECT_EQ(Pawn->WeaponLoaded, 1);
}

TEST_F(PipeAndTerminationStatesTest, TerminationFadesEveryLayerButTheBase)
{
    struct
    {
        void (*Begin)(APawn*);
        uint8_t State;
        float BlendTime;
    } Cases[] = {
        {&TerminatePawnBeginState, PawnStates::Terminate, 0.0f},
        {&TerminatePawnBeginState, PawnStates::Terminate, 0.3f},
        {&TerminatedPawnBeginState, PawnStates::Terminated, 0.0f},
        {&TerminatedPawnBeginState, PawnStates::Terminated, 0.3f},
    };
    float Y = -400.0f;
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << int32_t(Case.State) << " blend " << Case.BlendTime);
        APawn* Pawn = LayeredPawn(true, Y += 60.0f);
        RaiseAll(Pawn);
        Pawn->IKType = IK_FootAndAim | IK_HeadLook | IK_ViewLook;
        Pawn->MoveBlendTime = Case.BlendTime;
        Case.Begin(Pawn);
        EXPECT_EQ(Pawn->PawnState, Case.State);
        EXPECT_EQ(Pawn->IKType, 0u);
        FAnimChannels* Root = Channels(Pawn);
        ExpectUntouched(Root, 0);
        // Channels 1 to 7 are the ones faded, or fewer on a shorter set: 6 channels would give a
        // last index of 5. The assertion after it keeps the loop from passing with little or
        // nothing checked.
        const int32_t Last = std::min(7, Root->Channels.Num() - 1);
        ASSERT_GE(Last, 4);
        for (int32_t I = 1; I <= Last; ++I)
        {
            SCOPED_TRACE(I);
            FAnimChannel* C = Root->GetChannel(I);
            if (!C)
                continue;
            // With blend time 0 the weight drops to 0 at once and the target still reads the
            // raised 1; with 0.3 the weight stays 1, the target is 0 and 0.3 is left to run.
            EXPECT_EQ(C->TargetWeight, Case.BlendTime == 0.0f ? 1.0f : 0.0f);
            EXPECT_EQ(C->Weight, Case.BlendTime == 0.0f ? 0.0f : 1.0f);
            EXPECT_EQ(C->BlendTimeLeft, Case.BlendTime);
            EXPECT_NE(C->Flags & ACF_ActivateOnBlendEnd, 0u);
        }
        // The fade stops at channel 7. Both of these channels must exist, since ExpectUntouched
        // fails on a null one.
        for (int32_t I = 8; I <= 9; ++I)
            ExpectUntouched(Root, I);
    }
}

TEST_F(PipeAndTerminationStatesTest, StateChangesRunThePipeAndTerminationNatives)
{
    APawn* Pawn = LayeredPawn(true, 600.0f);
    Pawn->AuxAnimNodes[2] = Pawn->UpperAnimNode;
    EnterPawnState(Pawn, u"PawnOnPipeHFire", PawnStates::OnPipeHFire);
    EXPECT_EQ(Pawn->IKType, 16u);
    RaiseAll(Pawn);
    // Set after the firing state was entered, so the change to 1 below can't come from its begin
    // native.
    Pawn->WeaponLoaded = 2;
    EnterPawnState(Pawn, u"PawnOnPipeH", PawnStates::OnPipeH);
    EXPECT_EQ(Pawn->PawnState, PawnStates::OnPipeH);
    EXPECT_EQ(Pawn->WeaponLoaded, 1); // the firing hang's end ran
    // Doesn't show which native ran: the firing hang's end and the plain hang's begin both give
    // camera 4. The weapon value above is what tells them apart.
    EXPECT_EQ(Pawn->CameraMode, 4);
    EnterPawnState(Pawn, u"TerminatePawn", PawnStates::Terminate);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Terminate);
    EXPECT_EQ(Pawn->IKType, 0u);
}
TEST_F(PipeAndTerminationStatesTest, TheRopeStatesKeepTheirCodesAndTheLandingHandsBackTheWeapon)
{
    APawn* Pawn = LayeredPawn(true, 700.0f);
    // A distinctive clock value, so the fall's start time can be recognised as a copy of the
    // level's time.
    Pawn->Level->TimeSeconds = 12.5f;
    Pawn->IKType = IK_FootAndAim | IK_HeadLook;
    Pawn->PawnFlags |= PawnFlag_StraightDrop | PawnFlag_AutoGrabAllowed;
    Pawn->WeaponLoaded = 1;
    EnterPawnState(Pawn, u"PawnHookFall", PawnStates::HookFall);
    EXPECT_EQ(Pawn->PawnState, PawnStates::HookFall);
    EXPECT_EQ(Pawn->FallStartTime, 12.5f);
    EnterPawnState(Pawn, u"PawnHookLand", PawnStates::HookLand);
    EXPECT_EQ(Pawn->PawnState, PawnStates::HookLand);
    EXPECT_NE(Pawn->PawnFlags & PawnFlag_StraightDrop, 0u); // held until the landing ends
    EnterPawnState(Pawn, u"PawnOnZipLine", PawnStates::OnZipLine);
    // Changing to the zip line ends the landing, which drops this bit and turns the weapon value
    // from 1 to 3. The auto-grab bit, set together with it, must survive.
    EXPECT_EQ(Pawn->PawnFlags & PawnFlag_StraightDrop, 0u);
    EXPECT_NE(Pawn->PawnFlags & PawnFlag_AutoGrabAllowed, 0u);
    EXPECT_EQ(Pawn->WeaponLoaded, 3);
    EXPECT_EQ(Pawn->PawnState, PawnStates::OnZipLine);
    EXPECT_EQ(Pawn->IKType, IK_ViewLook);
}
} // namespace
