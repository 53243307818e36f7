// The room checks around a ladder: the way out over the top standing or
// crouching, the way round it, the drop below a climber; and the state start.

#include "PawnTestSupport.h"

#include "pawn/actions/BasicActions.h"
#include "pawn/movement/ClimbTypes.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/TraversalEntry.h"

#include <gtest/gtest.h>

namespace
{
class LadderChecksTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        // Floor at z 0.
        Hash->AddBox(FVector(-2000, -2000, -100), FVector(2000, 2000, 0), 3);
    }
    void TearDown() override
    {
        PawnTest::TearDown();
    }
};

TEST_F(LadderChecksTest, TheClimbOutTriesStandingOnlyFromAbove)
{
    APawn* Pawn = SpawnPawn(true, 0, 0, 400.0f); // in the air: nothing near
    const FVector Start(0, 0, 300);
    int32_t Out = -1;
    // No animation: no motion; from the ladder only the crouch is tried.
    EXPECT_TRUE(CanClimbOutAtTop(FRotator(), Start, Pawn, Out, false));
    EXPECT_EQ(Out, 1);
    EXPECT_TRUE(CanClimbOutAtTop(FRotator(), Start, Pawn, Out, true));
    EXPECT_EQ(Out, 0);

    // A ledge top 43 below Start: the standing capsule lowered from 2 above
    // meets it, the crouching one (14 shorter, rising to Start) does not.
    Hash->AddBox(FVector(-50, -50, 200), FVector(50, 50, 300 - 43), 3);
    EXPECT_TRUE(CanClimbOutAtTop(FRotator(), Start, Pawn, Out, true));
    EXPECT_EQ(Out, 1);
    // From the ladder the crouching capsule sinks by 12 (no root motion):
    // a top 35 below the start blocks it.
    const FVector Low(500, 0, 300);
    Hash->AddBox(FVector(450, -50, 200), FVector(550, 50, 300 - 35), 3);
    EXPECT_FALSE(CanClimbOutAtTop(FRotator(), Low, Pawn, Out, false));
}

TEST_F(LadderChecksTest, SteppingRoundTheLadderNeedsTheWholePath)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    Pawn->msPosition.Rotation = FRotator(); // facing +x
    EXPECT_TRUE(CanStepAroundLadder(Pawn, true));
    EXPECT_TRUE(CanStepAroundLadder(Pawn, false));
    // A post on the right (+y) side blocks that way only.
    Hash->AddBox(FVector(-10, 50, 0), FVector(10, 70, 200), 3);
    EXPECT_FALSE(CanStepAroundLadder(Pawn, true));
    EXPECT_TRUE(CanStepAroundLadder(Pawn, false));
}

TEST_F(LadderChecksTest, TheDropIsClearOnlyWithoutATargetRungAndNothingBelow)
{
    APawn* Pawn = SpawnPawn(true, 0, 0, 100.0f); // 100 above the floor
    EXPECT_TRUE(IsDropClear(Pawn));
    Pawn->LadderTargetRung = 2;
    EXPECT_FALSE(IsDropClear(Pawn));
    PrepareActionFlagsC(Pawn);
    EXPECT_EQ(Pawn->LadderTargetRung, -1);
    EXPECT_TRUE(IsDropClear(Pawn));
    Pawn->msPosition.Location.Z -= 50.0f; // 50 above the floor
    EXPECT_FALSE(IsDropClear(Pawn));

    EnterPawnState(Pawn, u"PawnOnLadder", PawnStates::OnLadder);
    EXPECT_EQ(Pawn->PawnState, PawnStates::OnLadder);
}
} // namespace
