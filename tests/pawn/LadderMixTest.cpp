// The ladder state's mix: the climbing cycle follows the height (a cycle
// for two rungs), the hand side follows the phase, standing still on a rung
// plays the hand-side idle, and ladder actions own the channels.

#include "MeshPawnFixture.h"

#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LadderChecks.h"

#include <gtest/gtest.h>

namespace
{
class LadderMixTest : public MeshPawnTest
{
protected:
    void SetUp() override
    {
        MeshPawnTest::SetUp();
        for (const char16_t* Name : {u"LadderClimb", u"LadderIdleL", u"LadderIdleR", u"LadderAction"})
            AddSequence(Name, 0.0f);
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Ladder, {-1530, 0, 0}, {-1530, 0, 512}, {-1520, 0, 0}));
        Set.RebuildPartition();
    }
    void TearDown() override
    {
        MeshPawnTest::TearDown();
    }
    APawn* Climber(float Height)
    {
        APawn* Pawn = MeshPawn(true, 0.0f);
        Pawn->msPosition.Location = FVector(-1500, 0, SpyStandHalf + Height);
        Pawn->iCurrentGE = 0;
        Pawn->bAdjustingHang = 0;
        Pawn->LadderLoopIdleAnims[0] = N(u"LadderIdleL");
        Pawn->LadderLoopIdleAnims[1] = N(u"LadderIdleR");
        Pawn->LadderAnims[5] = N(u"LadderAction");
        Pawn->LadderClimbAnim = N(u"LadderClimb");
        return Pawn;
    }
};

TEST_F(LadderMixTest, TheCycleFollowsTheHeightAndTheHandSide)
{
    APawn* Pawn = Climber(96.0f); // three quarters of a cycle... 96 / 128
    Pawn->msPhysics.Velocity = FVector(0, 0, 100);
    PawnOnLadderMix(Pawn, 0.05f);
    FAnimChannels* Root = Channels(Pawn);
    EXPECT_EQ(Playing(Root, 0), N(u"LadderIdleL")); // phase 0.75: not between 0.25 and 0.75
    EXPECT_EQ(Pawn->bLadderHandSide, 0);
    ASSERT_NE(Root->GetChannel(4), nullptr);
    EXPECT_EQ(Playing(Root, 4), N(u"LadderClimb"));
    EXPECT_NEAR(Root->GetChannel(4)->GetPosition(), 0.75f, 1e-4f);

    Pawn->msPosition.Location.Z = SpyStandHalf + 32.0f + 128.0f; // phase 0.25 + a cycle
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_NEAR(Root->GetChannel(4)->GetPosition(), 0.25f, 1e-4f);
    Pawn->msPosition.Location.Z = SpyStandHalf + 64.0f; // phase 0.5
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bLadderHandSide, 1);
    EXPECT_EQ(Playing(Root, 0), N(u"LadderIdleR"));
    // The cycle is driven by the height alone: it does not play by itself.
    EXPECT_FALSE(Root->GetChannel(4)->IsPlaying());
}

TEST_F(LadderMixTest, StandingOnARungPlaysTheIdleAndSilencesTheCycle)
{
    APawn* Pawn = Climber(64.0f);
    Pawn->msPhysics.Velocity = FVector(0, 0, 100);
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bIsStopped, 0);
    Pawn->msPhysics.Velocity = FVector();
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bIsStopped, 1);
    EXPECT_EQ(WeightOf(Channels(Pawn), 4), 0.0f);
    // Climbing again brings the cycle back at full weight.
    Pawn->msPhysics.Velocity = FVector(0, 0, -100);
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_EQ(Pawn->bIsStopped, 0);
    EXPECT_EQ(WeightOf(Channels(Pawn), 4), 1.0f);
}

TEST_F(LadderMixTest, ALadderActionOrAnAdjustingHoldOwnsTheChannels)
{
    APawn* Pawn = Climber(96.0f);
    Channels(Pawn)->PlayOnChannel(0, N(u"LadderAction"), 0, 0.0f, 1.0f, 0.0f, FName());
    PawnOnLadderMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"LadderAction"));
    EXPECT_EQ(Pawn->bLadderHandSide, 0);

    APawn* Other = Climber(64.0f);
    Other->bAdjustingHang = 1;
    PawnOnLadderMix(Other, 0.05f);
    EXPECT_EQ(Other->bLadderHandSide, 0);
    EXPECT_EQ(Playing(Channels(Other), 4), FName());
}
} // namespace
