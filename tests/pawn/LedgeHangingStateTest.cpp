// The hanging state's mix: the grab set while the grab animation runs, then
// the loop set; the shimmy weights and rate following the motion along the
// ledge; fading near an end; and grab sequences with slow rates.

#include "MeshPawnFixture.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/LedgeHangingState.h"

#include <gtest/gtest.h>

namespace
{
class LedgeHangingStateTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        Info->LedgeHangDistance = 20.0f;
        Info->LedgeHangDrop = 90.0f;
        Info->LedgeEndMargin = 40.0f;
        AddSequence(u"Hang", 0.0f);
        AddSequence(u"GrabHang", 0.0f, 10); // (10 - 2) / 30 s
        for (const char16_t* Name : {u"ShimmyA", u"ShimmyB", u"GrabShimmyA", u"GrabShimmyB"})
            AddSequence(Name, 0.0f);
        // A ledge along x -1520 from y -200 to 200, open toward +x.
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Ledge, {-1520, -200, 200}, {-1520, 200, 200},
                                                   {-1510, -200, 200}));
        Set.RebuildPartition();
    }
    void TearDown() override
    {
        MeshPawnTest::TearDown();
    }

    APawn* HangingSpy(float Y)
    {
        APawn* Pawn = MeshPawn(true, Y);
        Pawn->msPosition.Location = FVector(-1500, Y, 110);
        Pawn->msPosition.Rotation = FRotator(0, LedgeHangYaw(FVector(1, 0, 0)), 0);
        Pawn->iCurrentGE = 0;
        Pawn->LedgeHangAnim = N(u"Hang");
        Pawn->LedgeShimmyAnimA = N(u"ShimmyA");
        Pawn->LedgeShimmyAnimB = N(u"ShimmyB");
        APawn& Climb = *Pawn;
        Climb.LedgeGrabHangAnim = N(u"GrabHang");
        Climb.LedgeGrabShimmyAnimA = N(u"GrabShimmyA");
        Climb.LedgeGrabShimmyAnimB = N(u"GrabShimmyB");
        Channels(Pawn)->PlayOnChannel(0, N(u"Hang"), SEQ_Loop, 0.0f, 1.0f, 0.0f, FName());
        return Pawn;
    }
};

TEST_F(LedgeHangingStateTest, TheGrabSetPlaysUntilItsAnimationEndsThenTheLoopSet)
{
    APawn* Pawn = HangingSpy(0.0f);
    Info->TimeSeconds = 10.0f;
    Pawn->TraversalGrabTime = 10.0f;
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"GrabHang"));
    EXPECT_EQ(Playing(Channels(Pawn), 6), N(u"GrabShimmyA"));
    EXPECT_EQ(Playing(Channels(Pawn), 7), N(u"GrabShimmyB"));
    EXPECT_EQ(Pawn->TraversalGrabTime, 10.0f);

    Info->TimeSeconds = 10.3f; // past 8 / 30 s
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"Hang"));
    EXPECT_EQ(Playing(Channels(Pawn), 6), N(u"ShimmyA"));
    EXPECT_EQ(Pawn->TraversalGrabTime, 0.0f);

    // Without a hang pose on channel 0 the mix does nothing.
    APawn* Other = HangingSpy(100.0f);
    Channels(Other)->PlayOnChannel(0, N(u"Walk"), SEQ_Loop, 0.0f, 1.0f, 0.0f, FName());
    Other->TraversalGrabTime = 10.0f;
    PawnHangingOnLedgeMix(Other, 0.05f);
    EXPECT_EQ(Playing(Channels(Other), 6), FName());
}

TEST_F(LedgeHangingStateTest, ShimmyWeightsAndRateFollowTheMotion)
{
    APawn* Pawn = HangingSpy(0.0f);
    Info->TimeSeconds = 10.0f;
    Pawn->TraversalGrabTime = 1.0f; // long past: the loop set
    // Facing the wall (-x), motion toward +y is positive along the ledge.
    Pawn->msPhysics.Velocity = FVector(0, 160, 0);
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    FAnimChannels* Root = Channels(Pawn);
    ASSERT_NE(Root->GetChannel(7), nullptr);
    EXPECT_NEAR(WeightOf(Root, 7), 0.05f * 6.6666665f, 1e-4f);
    EXPECT_NEAR(WeightOf(Root, 6), 0.0f, 1e-6f);
    // Twice the natural speed of 80: rate 2.
    EXPECT_NEAR(Root->GetChannel(6)->GetRate(), 2.0f, 1e-4f);
    EXPECT_NEAR(Root->GetChannel(7)->GetRate(), 2.0f, 1e-4f);
    EXPECT_TRUE(Root->GetChannel(7)->IsPlaying());

    // The other way: channel 6 rises, channel 7 falls.
    Pawn->msPhysics.Velocity = FVector(0, -160, 0);
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_NEAR(WeightOf(Root, 6), 0.05f * 6.6666665f, 1e-4f);
    EXPECT_NEAR(WeightOf(Root, 7), 0.0f, 1e-4f);

    // A speed of 1 or less gives no shimmy: both fade.
    Pawn->msPhysics.Velocity = FVector(0, 1, 0);
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_NEAR(WeightOf(Root, 6), 0.0f, 1e-4f);

    // Standing still: the cycle counts as done, and once both weights are 0
    // both channels pause at their start.
    Pawn->msPhysics.Velocity = FVector();
    Pawn->AnimFlags &= ~0x1u;
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_NE(Pawn->AnimFlags & 0x1u, 0u);
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_FALSE(Root->GetChannel(6)->IsPlaying());
    EXPECT_EQ(Root->GetChannel(6)->GetPosition(), 0.0f);
}

TEST_F(LedgeHangingStateTest, NearAnEndTheShimmyFadesEvenWhileMoving)
{
    APawn* Pawn = HangingSpy(0.0f);
    Info->TimeSeconds = 10.0f;
    Pawn->TraversalGrabTime = 1.0f;
    Pawn->msPhysics.Velocity = FVector(0, 160, 0);
    for (int32_t I = 0; I < 4; ++I)
        PawnHangingOnLedgeMix(Pawn, 0.05f);
    FAnimChannels* Root = Channels(Pawn);
    EXPECT_GT(WeightOf(Root, 7), 0.9f);
    Pawn->msPosition.Location.Y = 190.0f; // 10 from the end, inside the margin of 20
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_EQ(Root->GetChannel(7)->TargetWeight, 0.0f);
    EXPECT_FALSE(Root->GetChannel(7)->IsPlaying());
}

TEST_F(LedgeHangingStateTest, SlowGrabRatesNeverDivideByZero)
{
    // Half a frame a second: (10 - 2) / 0.5 in float, no integer division.
    AddSequence(u"SlowGrab", 0.0f, 10);
    Animation->Data.Sequences.Last().Rate = 0.5f;
    APawn* Pawn = HangingSpy(0.0f);
    Pawn->LedgeGrabHangAnim = N(u"SlowGrab");
    EXPECT_NEAR(LedgeGrabHangLength(Pawn), 16.0f, 1e-4f);
    Info->TimeSeconds = 10.0f;
    Pawn->TraversalGrabTime = 9.0f;
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->TraversalGrabTime, 9.0f); // still grabbing

    // A rate of zero gives no length: counts as elapsed.
    Animation->Data.Sequences.Last().Rate = 0.0f;
    EXPECT_EQ(LedgeGrabHangLength(Pawn), 0.0f);
    Pawn->TraversalGrabTime = 10.0f;
    PawnHangingOnLedgeMix(Pawn, 0.05f);
    // Counts as elapsed: straight to the loop set.
    EXPECT_EQ(Pawn->TraversalGrabTime, 0.0f);
    EXPECT_EQ(Playing(Channels(Pawn), 6), N(u"ShimmyA"));
}

TEST_F(LedgeHangingStateTest, TheStateSetsUpAndClearsTheHang)
{
    APawn* Pawn = HangingSpy(0.0f);
    Pawn->bReadyForHoistClimb = 1;
    EnterPawnState(Pawn, u"PawnHangingOnLedge", PawnStates::HangingOnLedge);
    EXPECT_EQ(Pawn->PawnState, PawnStates::HangingOnLedge);
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
    EXPECT_EQ(Pawn->bReadyForHoistClimb, 0);
}
} // namespace
