// Grabbing: the follow physics of a held pawn, the drag mix of the pair,
// the wait state's hand-back and the grab test.

#include "MeshPawnFixture.h"

#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/GrabStates.h"

#include <cmath>

namespace
{
using GrabStatesTest = ActionPawnTest;

TEST_F(GrabStatesTest, AHeldPawnFindsItsHolderAndFollowsInFrontOfIt)
{
    APawn* Holder = SpawnPawn(false, -1000, -300);
    APawn* Second = SpawnPawn(false, -1000, 300);
    APawn* Held = SpawnPawn(true, -800, -600);
    // Two pawns claim it: the first in the level's list wins.
    Holder->HeldPawn = Held;
    Second->HeldPawn = Held;
    EXPECT_EQ(FindGrabbingPawn(Held), Holder);
    EXPECT_EQ(FindGrabbedPawn(Holder), nullptr);
    Held->HoldingPawn = Holder;
    EXPECT_EQ(FindGrabbedPawn(Holder), Held);
    Held->HoldingPawn = nullptr;
    EXPECT_TRUE(CanBeGrabbed(Held));

    Holder->msPosition.Rotation = FRotator(0, 16384, 0); // facing +Y
    Held->msPhysics.Physics = PawnPhysics::Follow;
    StepPhysics(Held, 0.1f);
    EXPECT_EQ(Held->HoldingPawn, Holder);
    EXPECT_EQ(Held->FollowTarget, Holder);
    EXPECT_FALSE(CanBeGrabbed(Held));
    const FVector Expected = Holder->msPosition.Location + FVector(0, 70.85f, 0);
    EXPECT_NEAR((Held->msPosition.Location - Expected).Length(), 0.0f, 0.01f);
    EXPECT_EQ(Held->msPosition.Rotation.Yaw & 0xFFFF, 16384);
    EXPECT_GT(Held->msPhysics.Velocity.Length(), 100.0f);
    // A step that moves less than 2 units a second leaves it still.
    Holder->msPosition.Location.X += 0.1f;
    StepPhysics(Held, 0.1f);
    EXPECT_EQ(Held->msPhysics.Velocity, FVector());
    // It never stands on its holder.
    Held->SetBase(Holder, FVector(0, 0, 1), 0);
    EXPECT_EQ(Held->msPhysics.Base, nullptr);
}

TEST_F(GrabStatesTest, TheDragPlaysOnBothPawnsFromASidewaysSpeedOfTwo)
{
    APawn* Holder = ActingSpy(-300);
    APawn* Held = ActingSpy(300);
    Holder->HeldPawn = Held;
    Held->HoldingPawn = Holder;
    Held->Health = 100;
    GrabbingPawnBeginState(Holder);
    PawnGrabbedBeginState(Held);
    EXPECT_EQ(Holder->PawnState, PawnStates::Grabbing);
    EXPECT_EQ(Held->PawnState, PawnStates::Grabbed);
    EXPECT_EQ(Holder->IKType, IK_FootAndAim);
    for (APawn* P : {Holder, Held})
        FAnimChannels::SetChannelWeightNow(4, Channels(P), 0.0f);

    struct
    {
        float SideSpeed;
        int32_t Health;
        float Channel4; // after one mix of 0.15 s (a full blend)
    } Cases[] = {{2.0f, 100, 1.0f}, {1.9f, 100, 0.0f}, {50.0f, 0, 0.0f}};
    for (const auto& C : Cases)
    {
        Held->Health = C.Health;
        Holder->msPhysics.Velocity = FVector(0, C.SideSpeed, 0); // the pawn faces +X
        for (APawn* P : {Holder, Held})
            FAnimChannels::SetChannelWeightNow(4, Channels(P), 1.0f - C.Channel4);
        GrabbingPawnMix(Holder, 0.15f);
        for (APawn* P : {Holder, Held})
            EXPECT_NEAR(WeightOf(Channels(P), 4), C.Channel4, 1e-4f) << "side speed " << C.SideSpeed;
    }
    // Dragging: the walk of the holder's first aux node plays at the drag rate.
    Held->Health = 100;
    FAnimChannels* Node = Holder->AuxAnimNodes[0];
    ASSERT_NE(Node, nullptr);
    Node->PlayOnChannel(0, N(u"Walk"), 0, 0.0f, 1.0f, 0.0f, FName());
    ASSERT_NE(Node->GetChannel(0), nullptr);
    Holder->msPhysics.Velocity = FVector(0, 100, 0);
    GrabbingPawnMix(Holder, 0.15f);
    EXPECT_NEAR(Node->GetChannel(0)->GetRate(), 1.312f, 1e-4f);
}

TEST_F(GrabStatesTest, TheWaitStateHandsBackOnlyOnItsSequencesAtTheRootNode)
{
    APawn* Pawn = ActingSpy(-300);
    Pawn->Action262Anim = N(u"Land");
    Pawn->TerminateAnims[4] = N(u"Draw");
    struct
    {
        const char16_t* Node;
        int32_t Channel;
        const char16_t* Sequence;
        bool bHandsBack;
    } Cases[] = {
        {u"RootNode", 1, u"Land", false},
        {u"NodeA", 0, u"Land", false},
        {u"RootNode", 0, u"Walk", false},
        {u"RootNode", 0, u"Land", true},
        {u"RootNode", 0, u"Draw", true},
    };
    int32_t Index = 0;
    for (const auto& C : Cases)
    {
        ++Index;
        PawnWalkingWaitForAnimBeginState(Pawn);
        EXPECT_EQ(Pawn->PawnState, PawnStates::WalkingWaitForAnim);
        PawnWalkingWaitForAnimSeqAnimEnd(Pawn, N(C.Node), C.Channel, N(C.Sequence));
        EXPECT_EQ(Pawn->PawnState != PawnStates::WalkingWaitForAnim, C.bHandsBack)
            << "case " << Index;
    }
}

} // namespace
