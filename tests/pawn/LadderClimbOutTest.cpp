// The way out over a ladder's top follows the climb-out animation's root
// motion: its forward part (the animation's Y) is swept along the pawn's
// facing, so a wall ahead of the facing blocks it and a wall to the side
// does not; a sideways root motion (the animation's X) is no forward path.

#include "SkeletalPawnFixture.h"

#include "pawn/movement/LadderChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float ClimbRise = 100.0f;
constexpr float ClimbForward = 60.0f;

class LadderClimbOutTest : public SkeletalPawnTest
{
protected:
    void AddClimbOut(const char16_t* Name, const FVector& Motion) { AddRootMotionSequence(Name, Motion); }

    // A spy high above the course at the top of a ladder, its climb-out
    // sequence the one named.
    APawn* Climber(const char16_t* ClimbOut)
    {
        APawn* Pawn = MeshPawn(-1500, -300);
        Pawn->msPosition.Location = Start;
        Pawn->bLadderHandSide = 0;
        Pawn->LadderAnims[10] = FName(ClimbOut, FNAME_Add);
        return Pawn;
    }

    const FVector Start{-1500, -300, 1000};
};
} // namespace

TEST_F(LadderClimbOutTest, TheForwardPathRunsAlongTheFacingByTheAnimationsY)
{
    AddClimbOut(u"ClimbOutForward", FVector(0, ClimbForward, ClimbRise));
    AddClimbOut(u"ClimbOutSideways", FVector(ClimbForward, 0, ClimbRise));
    // A wall 40 ahead of the start along +x, from the start's height to well above the rise.
    Hash->AddBox(Start + FVector(40, -100, 0), Start + FVector(60, 100, 300), 3);
    APawn* Pawn = Climber(u"ClimbOutForward");
    int32_t Out = -1;

    struct FCase
    {
        int32_t Yaw;
        bool bClear;
    };
    // Facing the wall (+x) the forward sweep meets it; facing +y, -x or -y it
    // runs beside it or away from it.
    for (const FCase& Case : {FCase{0, false}, FCase{16384, true}, FCase{32768, true}, FCase{49152, true}})
    {
        EXPECT_EQ(CanClimbOutAtTop(FRotator(0, Case.Yaw, 0), Start, Pawn, Out, false), Case.bClear) << Case.Yaw;
        if (Case.bClear)
        {
            EXPECT_EQ(Out, 1) << Case.Yaw; // from the ladder only crouching is tried
        }
    }

    // The same motion along the animation's X is no forward path at all: facing the wall, clear.
    Pawn->LadderAnims[10] = FName(u"ClimbOutSideways", FNAME_Add);
    EXPECT_TRUE(CanClimbOutAtTop(FRotator(0, 0, 0), Start, Pawn, Out, false));
}
