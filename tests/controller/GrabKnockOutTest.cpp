// The grab exchange on the server (the test's limits, the answer and the
// links), the grab's kill of the held mercenary and the grabber's wait for
// it, the knock-out that lets go of both links and wakes only when nobody
// holds the pawn, and the sticky shock's timing on the shocked pawn.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/GrabKnockOut.h"
#include "engine/actor/ControllerRecords.h"

#include <gtest/gtest.h>

#include <string>

#include <functional>

namespace
{
using namespace GrabKnockOut;

// Does nothing and answers false, so a state entered through one of these rows adds no effect of
// its own and the tests see only what the entering code did.
bool NoBody(AController*, const FStateEventArgs&)
{
    return false;
}
// Stand-ins for the states whose bodies other work defines.
const FStateBodyRow StandInRows[] = {
    {u"Grabbed", EStateEvent::BeginState, &NoBody},
    {u"GrabbedKilled", EStateEvent::BeginState, &NoBody},
    {u"SpyWaitForGrabKill", EStateEvent::BeginState, &NoBody},
    {u"DropTechedOnTheFloor", EStateEvent::BeginState, &NoBody},
    {u"SpyGrabWaitForFreeingAnim", EStateEvent::BeginState, &NoBody},
};

class GrabKnockOutTest : public ControllerTest
{
protected:
    // The base set-up runs first and the rows go in after it. Their count comes from the array, so
    // a row added to the table is registered without a change here.
    void SetUp() override
    {
        ControllerTest::SetUp();
        RegisterStateBodies(StandInRows, int32_t(std::size(StandInRows)));
    }

    // Entered in State with its held pawn dead, the spy's next move lets go.
    void ExpectLetsGoOfTheDead(APawn* Spy, const char16_t* State)
    {
        // The caller must have linked Spy to a held pawn whose health is 0. The state is entered
        // before the trace is cleared, so the #271 looked for can only come from the move event.
        AController* C = Spy->Controller;
        C->EnterStateAtLabel(FName(State), FName(), 0);
        Recorder.Trace.clear();
        FStateEventArgs Args;
        Args.DeltaTime = 0.1f;
        RaiseStateEvent(C, EStateEvent::PawnMove, Args);
        // The message narrows the first six characters of the state name, as in "SpyGra" or
        // "SpyWai", so State must be at least six characters long.
        EXPECT_TRUE(Traced(u"#271")) << std::string(State, State + 6);
        EXPECT_EQ(StateOf(Spy), FName(u"SpyGrabWaitForFreeingAnim"));
        EXPECT_EQ(Spy->HeldPawn, nullptr);
    }
};

TEST_F(GrabKnockOutTest, TheServerGrabsFromBehindWithinHalfAgainTheLimits)
{
    struct FCase
    {
        const char* Why;
        // Runs after the pair and its limits are set up, so each case alters one thing in a grab
        // that would otherwise be granted.
        std::function<void(APawn* Spy, APawn* Merc)> Change;
        bool bGranted;
    } const Cases[] = {
        {"from behind, 100 away", [](APawn*, APawn*) {}, true},
        {"exactly 1.5 x the range", [](APawn*, APawn* M) { M->msPosition.Location.X = 150.0f; }, true},
        {"past 1.5 x the range", [](APawn*, APawn* M) { M->msPosition.Location.X = 151.0f; }, false},
        {"30.5 higher", [](APawn* S, APawn* M) { M->msPosition.Location.Z = S->msPosition.Location.Z + 30.5f; }, false},
        {"30 higher", [](APawn* S, APawn* M) { M->msPosition.Location.Z = S->msPosition.Location.Z + 30.0f; }, true},
        {"face to face", [](APawn*, APawn* M) { M->msPosition.Rotation.Yaw = 32768; }, false},
        {"the spy looks away", [](APawn* S, APawn*) { S->msPosition.Rotation.Yaw = 16384; }, false},
        {"already held", [](APawn* S, APawn* M) { M->HoldingPawn = S; }, false},
        {"immune", [](APawn*, APawn* M) { M->Controller->GrabImmuneUntil = 1000.0f; }, false},
    };
    Tick(0.05f); // past the grab cooldown of a pawn that never woke up
    float Lane = -2000.0f;
    for (const FCase& Case : Cases)
    {
        // Each case gets its own lane 300 further along -Y, starting at -2300. That is twice the
        // 150 reach tested here, so pairs left over from earlier cases stay out of range.
        Lane -= 300.0f;
        APawn* Spy = SpawnPlayer(true, 0.0f, Lane);
        APawn* Merc = SpawnPlayer(false, 100.0f, Lane);
        ASSERT_TRUE(Spy && Merc);
        AController* C = Spy->Controller;
        // The server allows half again this range: 1.5 x 100 = 150, so a mercenary at X 150 is
        // granted and one at 151 is refused. The quarter turn (16384) and half turn (32768) in the
        // cases lie far beyond 1.5 x 4000 = 6000.
        C->GrabRange = 100.0f;
        C->GrabYawTolerance = 4000;
        C->GrabFacingTolerance = 4000;
        Case.Change(Spy, Merc);
        // Read before the request, because the "already held" case sets this link itself and the
        // check for a null link after a refusal would then fail wrongly.
        const bool bWasHeld = Merc->HoldingPawn != nullptr;
        AskPermissionToGrab(C, Merc);
        // The answer is read from the spy's side of the link. In the "already held" case only the
        // mercenary's side is set, so this still tells a refusal.
        const bool bGranted = Spy->HeldPawn == Merc;
        EXPECT_EQ(bGranted, Case.bGranted) << Case.Why;
        if (Case.bGranted)
        {
            EXPECT_EQ(Merc->HoldingPawn, Spy) << Case.Why;
            EXPECT_EQ(StateOf(Merc), FName(u"Grabbed")) << Case.Why;
            EXPECT_EQ(Merc->PawnValue, 1) << Case.Why;
        }
        else if (!bWasHeld)
        {
            EXPECT_EQ(Merc->HoldingPawn, nullptr) << Case.Why;
        }
    }
}

TEST_F(GrabKnockOutTest, TheGrabsKillEndsTheHeldMercenary)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, -2000.0f);
    APawn* Merc = SpawnPlayer(false, 100.0f, -2000.0f);
    ASSERT_TRUE(Spy && Merc);
    Spy->HeldPawn = Merc;
    Merc->HoldingPawn = Spy;
    KillGrabbed(Spy->Controller);
    EXPECT_EQ(Merc->Health, 0);
    EXPECT_EQ(StateOf(Merc), FName(u"GrabbedKilled"));
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWaitForGrabKill"));
    EXPECT_TRUE(Traced(u"#262"));
    // Nothing more to kill.
    Recorder.Trace.clear();
    // The trace was emptied just before, so its staying empty shows that a second kill on the dead
    // pawn enters no state and plays no action.
    KillGrabbed(Spy->Controller);
    EXPECT_TRUE(Recorder.Trace.empty());
}

TEST_F(GrabKnockOutTest, AKnockOutLetsGoAndWakesOnlyWhenNobodyHoldsThePawn)
{
    APawn* Merc = SpawnPlayer(false, 0.0f, -2000.0f);
    APawn* Held = SpawnPlayer(true, 60.0f, -2000.0f);
    ASSERT_TRUE(Merc && Held);
    Merc->HeldPawn = Held;
    Held->HoldingPawn = Merc;
    AController* C = Merc->Controller;
    GetKO(C, 0.0f);
    EXPECT_EQ(C->KOTime, 1.0f) << "at least a second";
    EXPECT_EQ(Merc->HeldPawn, nullptr);
    EXPECT_EQ(Held->HoldingPawn, nullptr);
    EXPECT_EQ(StateOf(Merc), FName(u"DropTechedOnTheFloor"));

    C->EnterStateAtLabel(FName(u"KOOnTheFloor"), FName(), 0);
    Merc->HoldingPawn = Held; // picked up while knocked out
    // 30 steps of 0.05 s make 1.5 s, past the knock-out time of 1 s. Only the holding link can
    // still keep the pawn down, and one tick after it is cleared the pawn wakes.
    Run(30, 0.05f);
    EXPECT_EQ(StateOf(Merc), FName(u"KOOnTheFloor"));
    Merc->HoldingPawn = nullptr;
    Tick(0.05f);
    EXPECT_EQ(StateOf(Merc), FName(u"WakeUpAfterKOOnTheFloor"));
}

TEST_F(GrabKnockOutTest, AStickyShockStartsItsEightSeconds)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, -2000.0f);
    ASSERT_NE(Spy, nullptr);
    Tick(0.05f);
    StickyShocked(Spy->Controller, 5);
    EXPECT_EQ(Spy->StickyShockDuration, 8.0f);
    // No tick runs between the shock and this check, so the two times can be compared exactly.
    EXPECT_EQ(Spy->StickyShockStartTime, LevelTimeOf(Spy));
}
} // namespace

namespace
{
TEST_F(GrabKnockOutTest, TheGrabbingSpyTurnsWithTheStickKillsOnTheGrabInputAndLetsGoOfTheDead)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, 1500.0f);
    APawn* Merc = SpawnPlayer(false, 60.0f, 1500.0f);
    ASSERT_TRUE(Spy && Merc);
    AController* C = Spy->Controller;
    C->GrabHoldTime = 100.0f;
    Spy->HeldPawn = Merc;
    Merc->HoldingPawn = Spy;
    C->EnterStateAtLabel(FName(u"SpyGrabbing"), FName(), 0);
    FStateEventArgs Args;
    Args.DeltaTime = 0.1f;

    // The stick pushes to the left of the view: the spy turns at most 1500 units in 0.1 s.
    C->msPosition.Rotation = FRotator(0, 0, 0);
    Spy->msPosition.Rotation = FRotator(0, 0, 0);
    C->InputForward = 0.0f;
    C->InputStrafe = -1.0f;
    C->InputMagnitude = 500.0f;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    // Wrap16 gives the yaw as a signed angle, so a small turn to the left reads as -1500 rather
    // than 64036.
    EXPECT_EQ(ControllerMath::Wrap16(Spy->msPosition.Rotation.Yaw), -1500);
    EXPECT_NEAR(Spy->MoveRequest.Length(), 65.6f, 0.01f);
    C->InputMagnitude = 50.0f;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_EQ(Spy->MoveRequest, FVector()) << "within the stick's dead zone";

    // While the grab's start still plays, the grab input waits.
    C->ActionRequests = 1u << 24;
    // The request bit is set once and serves both moves. The move made while this flag is up must
    // leave it standing, or the next one would not kill.
    C->ControllerFlags |= 1u << 5;
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_GT(Merc->Health, 0);
    C->ControllerFlags &= ~(1u << 5);
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_EQ(Merc->Health, 0) << "the authority kills on the grab input";
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWaitForGrabKill"));

    // A held pawn that is dead is let go of.
    C->ActionRequests = 0;
    // The mercenary died from the kill above, which meets the helper's precondition. The requests
    // are cleared first so that the grab input plays no part.
    ExpectLetsGoOfTheDead(Spy, u"SpyGrabbing");
}

TEST_F(GrabKnockOutTest, TheSpyWaitingForTheKillLetsGoAfterItsAnimationAndWalksAtItsEnd)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, 1500.0f);
    APawn* Merc = SpawnPlayer(false, 60.0f, 1500.0f);
    ASSERT_TRUE(Spy && Merc);
    AController* C = Spy->Controller;
    Spy->Action262Anim = FName(u"GrabKillTestAnim", FNAME_Add);
    Spy->HeldPawn = Merc;
    Merc->HoldingPawn = Spy;
    C->EnterStateAtLabel(FName(u"SpyWaitForGrabKill"), FName(), 0);
    FStateEventArgs Args;
    Args.DeltaTime = 0.1f;
    // A request that is not zero is put in first, so the zero found afterwards proves that the
    // move event cleared it.
    Spy->MoveRequest = FVector(5.0f, 0.0f, 0.0f);
    RaiseStateEvent(C, EStateEvent::PawnMove, Args);
    EXPECT_EQ(Spy->MoveRequest, FVector()) << "the waiting spy stands";
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWaitForGrabKill")) << "the held pawn still lives";

    // The kill's end on channel 0: walking again, where the pawn is driven.
    FStateEventArgs End;
    End.Channel = 0;
    End.SeqName = Spy->Action262Anim;
    // Each refused end differs from the accepted one in a single point: first the remote role with
    // the right channel, then the channel with the right role. The accepted end comes last because
    // it leaves the state.
    C->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWaitForGrabKill")) << "the server's copy of a remote player waits";
    C->msNetwork.RemoteRole = ROLE_None;
    End.Channel = 1;
    RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWaitForGrabKill")) << "another channel's end";
    End.Channel = 0;
    RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Spy), FName(u"SpyWalking"));

    // Dead and no kill animation playing: the spy lets go.
    Merc->Health = 0;
    // The health was set to 0 by hand, so no kill animation was started that the spy would have to
    // wait for. The helper puts the walking spy back into the waiting state.
    ExpectLetsGoOfTheDead(Spy, u"SpyWaitForGrabKill");
}
} // namespace
