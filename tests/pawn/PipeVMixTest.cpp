// The vertical pipe's mix: the climbing cycle runs at the climb's speed and
// direction, its position marks which hand is up and when a cycle is done;
// holding still fades the cycle and starts the idle of the hand that is up;
// moving round the pipe plays the turning layer; a recent grab plays the
// grab set; the take-hold and slide-end sequences own the channels.

#include "MeshPawnFixture.h"

#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/movement/PipeTypes.h"
#include "pawn/movement/PipeVMix.h"
#include "pawn/movement/StateMixes.h"

#include <gtest/gtest.h>

namespace
{
// Each test puts velocity, flags and clock stamps on a pawn by hand, calls the mix directly and
// then reads which sequence sits on a channel. Channel 0 holds the idles and the one-off
// sequences, while channel 4 holds the climbing cycle, the turn and the grab climb. Every slot has
// its own sequence name, so the name found tells which choice the mix made. The hand side, stopped
// flag, last cycle position and grab time stay on the pawn between calls, so the order of calls
// matters: channel 4 does not exist until a call has started something on it.
class PipeVMixTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        for (const char16_t* Name : {u"PVClimb", u"PVIdle", u"PVIdle2", u"PVGrabClimb", u"PVGrabIdle", u"PVTurn",
                                     u"PVTurn2", u"PVTakeHold", u"PVSlideEnd"})
            AddSequence(Name, 0.0f);
        // A grab idle of 62 frames at 30 a second: the grab set lasts 2 s.
        AddSequence(u"PVGrabIdle2", 0.0f, 62);
    }
    APawn* Climber()
    {
        APawn* Pawn = MeshPawn(true, 0.0f);
        Pawn->AnimPipeVClimb = N(u"PVClimb");
        Pawn->AnimPipeVIdle = N(u"PVIdle");
        Pawn->AnimPipeVIdleOtherHand = N(u"PVIdle2");
        Pawn->AnimPipeVGrabClimb = N(u"PVGrabClimb");
        Pawn->AnimPipeVGrabIdle = N(u"PVGrabIdle");
        Pawn->AnimPipeVGrabIdleOtherHand = N(u"PVGrabIdle2");
        Pawn->AnimPipeVTurn = N(u"PVTurn");
        Pawn->AnimPipeVTurnOtherHand = N(u"PVTurn2");
        Pawn->AnimPipeVTakeHold = N(u"PVTakeHold");
        Pawn->Action69Anim = N(u"PVSlideEnd");
        // At a rate of 1 the cycle's rate scale depends on the climbing speed alone, so the tests
        // can expect plain ratios.
        Pawn->AnimRates.PipeAnimRate = 1.0f;
        // Begins as already stopped. A test that wants an idle to start must first move the pawn
        // or clear this flag, because the mix starts the idle on the change to stopped.
        Pawn->bIsStopped = 1;
        return Pawn;
    }
};

TEST_F(PipeVMixTest, TheCycleFollowsTheClimbsSpeedAndDirection)
{
    APawn* Pawn = Climber();
    FAnimChannels* Root = Channels(Pawn);
    struct FCase
    {
        float VZ;
        float Scale;
        bool bReversed;
    };
    // The scale is the speed without its sign, with 145 units a second as scale 1: 72.5 / 145 =
    // 0.5 and 290 / 145 = 2. The sign goes only into the reversed flag. One pawn runs all cases,
    // so the last one also proves that climbing up again undoes the reversal left by -145.
    for (const FCase& C : {FCase{72.5f, 0.5f, false}, FCase{-145.0f, 1.0f, true}, FCase{290.0f, 2.0f, false}})
    {
        Pawn->msPhysics.Velocity = FVector(0, 0, C.VZ);
        PawnOnPipeVMix(Pawn, 0.05f);
        ASSERT_NE(Root->GetChannel(4), nullptr);
        EXPECT_EQ(Playing(Root, 4), N(u"PVClimb")) << C.VZ;
        EXPECT_NEAR(ChannelRateScale(Root, 4), C.Scale, 1e-4f) << C.VZ;
        EXPECT_EQ(Root->GetChannel(4)->IsReversed(), C.bReversed) << C.VZ;
        EXPECT_EQ(WeightOf(Root, 4), 1.0f) << C.VZ;
        EXPECT_EQ(Pawn->bIsStopped, 0) << C.VZ;
    }

    // A pawn without script states reaches the mix by its state code.
    APawn* Other = Climber();
    Other->PawnState = PawnStates::OnPipeV;
    Other->msPhysics.Velocity = FVector(0, 0, 145.0f);
    MixMovementAnimations(Other, 0.05f);
    EXPECT_EQ(Playing(Channels(Other), 4), N(u"PVClimb"));
    EXPECT_EQ(Other->bIsStopped, 0);
}

TEST_F(PipeVMixTest, TheCycleMarksTheHandSideAndTheCycleEnd)
{
    APawn* Pawn = Climber();
    Pawn->msPhysics.Velocity = FVector(0, 0, 100);
    PawnOnPipeVMix(Pawn, 0.05f); // starts the cycle
    FAnimChannels* Root = Channels(Pawn);
    struct FCase
    {
        float From, To;
        uint8_t SideBefore, SideAfter;
        bool bDone;
    };
    // The side changes when a step passes a mark: 0.2 to 0.3 gives side 1 and 0.7 to 0.8 gives
    // side 0. A step that starts on 0.25 or 0.75 does not pass it again. The cycle counts as done
    // when a step reaches 0.5 from below, passes it downwards (0.55 to 0.45) or comes to 0.96 near
    // the end.
    const FCase Cases[] = {
        {0.2f, 0.3f, 0, 1, false},  {0.7f, 0.8f, 1, 0, false}, {0.25f, 0.3f, 0, 0, false},
        {0.75f, 0.8f, 1, 1, false}, {0.4f, 0.5f, 1, 1, true},  {0.55f, 0.45f, 1, 1, true},
        {0.9f, 0.96f, 0, 0, true},
    };
    for (const FCase& C : Cases)
    {
        Pawn->ShimmyAnimPosition = C.From;
        Pawn->bLadderHandSide = C.SideBefore;
        // Cleared for each case, or a done bit left by an earlier one would pass for this one's.
        Pawn->AnimFlags = 0;
        // Stands in for playback: the mix compares this position with ShimmyAnimPosition, the one
        // it saw last, and then stores the new one there for its next call.
        Root->GetChannel(4)->SetPosition(C.To);
        PawnOnPipeVMix(Pawn, 0.05f);
        EXPECT_EQ(Pawn->bLadderHandSide, C.SideAfter) << C.From << " to " << C.To;
        EXPECT_EQ((Pawn->AnimFlags & 1u) != 0, C.bDone) << C.From << " to " << C.To;
        EXPECT_NEAR(Pawn->ShimmyAnimPosition, C.To, 1e-4f);
    }
}

TEST_F(PipeVMixTest, HoldingStillFadesTheCycleAndPlaysTheHandsIdleOnce)
{
    for (const bool bSliding : {false, true})
    {
        APawn* Pawn = Climber();
        FAnimChannels* Root = Channels(Pawn);
        Pawn->msPhysics.Velocity = FVector(0, 0, 100);
        // This moving call gives channel 4 a cycle to fade and clears the stopped flag, without
        // which the next call would have no stop to react to.
        PawnOnPipeVMix(Pawn, 0.05f);
        Pawn->msPhysics.Velocity = FVector();
        Pawn->bLadderHandSide = 1;
        Pawn->TraversalFlags = bSliding ? TraversalFlag_SlidingPipe : 0;
        PawnOnPipeVMix(Pawn, 0.05f);
        EXPECT_EQ(Pawn->bIsStopped, 1);
        // Stopping sets the done bit as well, wherever the cycle was.
        EXPECT_EQ(Pawn->AnimFlags & 1u, 1u);
        EXPECT_EQ(Playing(Root, 0), N(u"PVIdle2")) << bSliding;
        FAnimChannel* Cycle = Root->GetChannel(4);
        EXPECT_EQ(Cycle->TargetWeight, 0.0f);
        // The fade is longer than the 0.05 s step, so the cycle is still blending out here
        // although it no longer advances.
        EXPECT_NEAR(Cycle->BlendTimeLeft, 0.1f, 1e-6f);
        EXPECT_FALSE(Cycle->IsPlaying());
        // Once: the idle is not started again while the pawn holds still.
        Pawn->bLadderHandSide = 0;
        // With the side now 0, a restarted idle would be PVIdle, so finding PVIdle2 still there
        // proves that nothing was started.
        PawnOnPipeVMix(Pawn, 0.05f);
        EXPECT_EQ(Playing(Root, 0), N(u"PVIdle2")) << bSliding;
    }
}

TEST_F(PipeVMixTest, MovingRoundThePipePlaysTheTurnOfTheHandThatIsUp)
{
    APawn* Pawn = Climber();
    Pawn->bLadderHandSide = 1;
    // No vertical speed, so the climbing cycle leaves channel 4 to the turn.
    Pawn->msPhysics.Velocity = FVector(60, 0, 0);
    PawnOnPipeVMix(Pawn, 0.05f);
    FAnimChannels* Root = Channels(Pawn);
    EXPECT_EQ(Playing(Root, 4), N(u"PVTurn2"));
    EXPECT_EQ(Root->GetChannel(4)->TargetWeight, 1.0f);
    // Sliding: no turning layer.
    APawn* Slider = Climber();
    Slider->TraversalFlags = TraversalFlag_SlidingPipe;
    Slider->msPhysics.Velocity = FVector(60, 0, 0);
    PawnOnPipeVMix(Slider, 0.05f);
    EXPECT_NE(Playing(Channels(Slider), 4), N(u"PVTurn"));
}

TEST_F(PipeVMixTest, ARecentGrabPlaysTheGrabSetUntilItsIdleHasRun)
{
    APawn* Pawn = Climber();
    FAnimChannels* Root = Channels(Pawn);
    // The small offset keeps the stamp from being zero even when the level clock reads zero, since
    // zero is what the mix writes once the grab is over.
    Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds() + 0.001f;
    Pawn->msPhysics.Velocity = FVector();
    Pawn->bIsStopped = 0;
    PawnOnPipeVMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Root, 4), N(u"PVGrabClimb"));
    // Two seconds on (60 frames at 30 a second): the loop set comes back.
    Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds() - 2.5f;
    // The grab set lasts (62 - 2) / 30 = 2 s and 2.5 s have gone by, so this call clears the stamp
    // and changes the idle although the pawn never moved.
    PawnOnPipeVMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->TraversalGrabTime, 0.0f);
    EXPECT_EQ(Playing(Root, 0), N(u"PVIdle"));
}

TEST_F(PipeVMixTest, TakeHoldAndSlideEndAndThePullOwnTheChannels)
{
    struct FCase
    {
        const char16_t* OnChannel0;
        uint32_t HangFlags;
        FVector Velocity;
    };
    // Two cases climb at 100, which would otherwise start the cycle and clear the stopped flag.
    // The last one has an ordinary sequence on channel 0, so only the hang flag can hold the mix
    // back.
    const FCase Cases[] = {{u"PVSlideEnd", 0, FVector(0, 0, 100)},
                           {u"PVTakeHold", 0, FVector()},
                           {u"Base", 1, FVector(0, 0, 100)}};
    for (const FCase& C : Cases)
    {
        APawn* Pawn = Climber();
        FAnimChannels* Root = Channels(Pawn);
        // Must be playing before the mix runs, as the mix decides by what it finds on channel 0.
        Root->PlayOnChannel(0, N(C.OnChannel0), 0, 0.0f, 1.0f, 0.0f, FName());
        Pawn->HangFlags = C.HangFlags;
        Pawn->msPhysics.Velocity = C.Velocity;
        PawnOnPipeVMix(Pawn, 0.05f);
        EXPECT_EQ(Playing(Root, 0), N(C.OnChannel0));
        EXPECT_EQ(Root->GetChannel(4), nullptr);
        EXPECT_EQ(Pawn->bIsStopped, 1);
    }
}
} // namespace
