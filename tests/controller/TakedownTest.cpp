// The takedown's permission exchange: the server grants a knocked-out spy
// within 1.2 times the reach (the spy held, sent to its takedown state, the
// mercenary given the spot), refuses one beyond it (the mercenary walks on,
// the spy is let go), and the blow ends the spy's health.

#include "ControllerTestSupport.h"

#include "controller/states/StateBodies.h"

#include "../object/ScriptAssembler.h"
#include "pawn/core/PawnClasses.h"

#include <gtest/gtest.h>

namespace
{
class TakedownTest : public ControllerTest
{
protected:
    // A mercenary walking to a knocked-out spy X units ahead.
    void SetUpPair(float Distance)
    {
        UClass* KnockedOut = MakeActorClass(
            u"TakedownSpy", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.State(u"PawnKO"); },
            APawnSpy::StaticClass());
        ASSERT_NE(KnockedOut, nullptr);
        Merc = SpawnPlayer(false, 0.0f, 0.0f);
        UClass* PlainSpy = SpyClass;
        SpyClass = KnockedOut;
        Spy = SpawnPawn(true, Distance, 0.0f);
        SpyClass = PlainSpy;
        ASSERT_TRUE(Merc && Spy);
        Spy->EnterState(FName(u"PawnKO"));
        Spy->Controller->IsSpy = 1;
        Spy->Controller->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
        P = PlayerOf(Merc);
        P->TakedownReach = 300.0f;
        P->WalkToMoveType = 29;
        P->EnterStateAtLabel(FName(u"MercWalkTo"), FName(), 0);
        Merc->HeldPawn = Spy;
        Recorder.Trace.clear();
    }
    APawn* Merc = nullptr;
    APawn* Spy = nullptr;
    APlayerController* P = nullptr;
};

TEST_F(TakedownTest, TheServerGrantsASpyWithinItsReachAndHoldsIt)
{
    SetUpPair(350.0f); // within 1.2 x 300
    AskPermissionToTerminate(P, Spy);
    EXPECT_TRUE(P->ControllerFlags & CtrlFlag::WalkToGranted);
    EXPECT_EQ(P->WalkToDest, Spy->msPosition.Location);
    EXPECT_EQ(Merc->HeldPawn, Spy);
    EXPECT_EQ(Spy->HoldingPawn, Merc);
    EXPECT_EQ(StateOf(Spy), FName(u"SpyTermination"));
    EXPECT_EQ(Spy->PawnValue, 2) << "the spy's special move";

    // The blow: kind 11 takes the spy's health, the mercenary waits for the kill.
    KillTerminated(P);
    EXPECT_EQ(Spy->Health, 0);
    EXPECT_EQ(StateOf(Merc), FName(u"MercWaitForTerminationKill"));
    EXPECT_TRUE(Traced(u"#197"));
}

TEST_F(TakedownTest, TheServerRefusesASpyBeyondItsReachAndTheMercenaryWalksOn)
{
    SetUpPair(400.0f); // beyond 1.2 x 300
    Spy->HoldingPawn = Merc;
    AskPermissionToTerminate(P, Spy);
    EXPECT_EQ(Spy->HoldingPawn, nullptr);
    EXPECT_EQ(Merc->HeldPawn, nullptr);
    EXPECT_EQ(StateOf(Merc), FName(u"MercWalking"));
    EXPECT_NE(StateOf(Spy), FName(u"SpyTermination"));

    // A late refusal after the walk ended changes nothing.
    Merc->HeldPawn = Spy;
    CantTerminate(P, Spy);
    EXPECT_EQ(Merc->HeldPawn, Spy);
}

TEST_F(TakedownTest, AGoneMercenaryLeavesTheSpyKnockedOutAndUnlinked)
{
    SetUpPair(200.0f);
    Spy->HoldingPawn = Merc;
    FailToTerminate(P, Spy);
    EXPECT_EQ(Spy->HoldingPawn, nullptr);
    EXPECT_EQ(Merc->HeldPawn, nullptr);
}
} // namespace
