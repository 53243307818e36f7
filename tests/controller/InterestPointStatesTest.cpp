// Using an interaction point: the point's steps walk the pawn to it, turn
// it, play the poses and the loop, and end the use; refusals and busy
// points end at once and leave the point alone; leaving a step from outside
// interrupts the use; a walk that never arrives is abandoned; and the
// player is offered a point only when the controller may use its action.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/InterestPointStates.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InterestPoint.h"
#include "game/actors/InterestMachine.h"

namespace
{
constexpr uint8_t UseCode = 5;

class InterestPointStatesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        InstallInterestPointRules();
    }
    void TearDown() override
    {
        RemoveInterestPointRules();
        ControllerTest::TearDown();
    }
    // A spy at (X, 0) allowed the use code, and a point 100 ahead of it
    // along +X whose use runs Steps.
    void SetUpUse(std::vector<uint8_t> Steps, float X = -1000.0f)
    {
        Pawn = SpawnPlayer(true, X, 0);
        C = Pawn->Controller;
        Pawn->AllowedInteractionCodes.Empty();
        Pawn->AllowedInteractionCodes.AddItem(UseCode);
        Point = static_cast<AInterestPoint*>(Spawn(AInterestPoint::StaticClass()));
        Point->msPosition.Location = FVector(X + 100.0f, 0.0f, Pawn->msPosition.Location.Z);
        Point->AvailableActions.AddItem(UseCode);
        StepList.Empty();
        for (uint8_t Step : Steps)
            StepList.AddItem(Step);
        Point->CurrentActionList = &StepList;
        Recorder.Trace.clear();
    }
    void SeqEnd(FName Sequence = FName(u"Pose"))
    {
        FStateEventArgs End;
        End.Channel = 9;
        End.NodeName = FName(u"RootNode");
        End.SeqName = Sequence;
        RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, End);
    }
    void ExpectPointFree() const
    {
        EXPECT_FALSE(Point->IsUsedBySomeone());
        EXPECT_EQ(Point->InteractionUser, nullptr);
        EXPECT_EQ(C->CurrentInterestPoint, nullptr);
        EXPECT_EQ(C->IpActionCode, 0);
    }

    APawn* Pawn = nullptr;
    AController* C = nullptr;
    AInterestPoint* Point = nullptr;
    TArray<uint8_t> StepList;
};

TEST_F(InterestPointStatesTest, TheStepsWalkTurnPlayLoopAndFinish)
{
    // Walk to the point, turn, play a two-handed pose, loop, then the end.
    SetUpUse({8, 9, 12, 13});
    InterestPointStates::IpDoAction(C, Point, UseCode);
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_MoveTo"));
    EXPECT_TRUE(Point->IsUsedBySomeone());
    EXPECT_EQ(Point->InteractionUser, C);
    EXPECT_TRUE(Traced(u"#151")) << "the use's special move";

    // The walk arrives within 10 units, the turn needs none, the pose plays.
    for (int32_t I = 0; I < 60 && (StateOf(Pawn) == FName(u"IP_MoveTo") || StateOf(Pawn) == FName(u"IP_TurnTo")); ++I)
        Play(Pawn, {{{}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_PlayAnim"));
    EXPECT_NEAR(Pawn->msPosition.Location.X, Point->msPosition.Location.X, 12.0f);
    EXPECT_TRUE(Traced(u"IP_TurnTo"));
    EXPECT_TRUE(Traced(u"#280"));
    EXPECT_EQ(Pawn->LeftHandIkLocation, Point->msPosition.Location);

    // Another channel's end is not the pose's; the pose's end starts the loop.
    FStateEventArgs Other;
    Other.Channel = 0;
    Other.NodeName = FName(u"RootNode");
    RaiseStateEvent(C, EStateEvent::CtrlSeqAnimEnd, Other);
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_PlayAnim"));
    SeqEnd();
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_PlayAnimLoop"));
    EXPECT_TRUE(Traced(u"#282"));

    // The loop's own sequences keep it going; the script's stop ends the use.
    Pawn->InteractionAnims[1] = FName(u"LoopVariation");
    Recorder.Trace.clear();
    SeqEnd(FName(u"LoopVariation"));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#282"}));
    InterestPointStates::Advance(C);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_TRUE(Traced(u"#157"));
    ExpectPointFree();
    EXPECT_EQ(Point->InteractionStep, -1);
}

TEST_F(InterestPointStatesTest, RefusalsEndAtOnceAndLeaveThePointAlone)
{
    struct FCase
    {
        const char* Name;
        bool bNoPoint;
        bool bBusy;
        bool bUnsupported;
        bool bNotAllowed;
        bool bDead;
    };
    const FCase Cases[] = {
        {"no point", true, false, false, false, false},
        {"busy point", false, true, false, false, false},
        {"code the point lacks", false, false, true, false, false},
        {"code the pawn may not start", false, false, false, true, false},
        {"dead pawn", false, false, false, false, true},
    };
    float X = -1000.0f;
    for (const FCase& Case : Cases)
    {
        SetUpUse({8}, X);
        X += 150.0f;
        AActor* OtherUser = Spawn(AInterestPoint::StaticClass());
        if (Case.bBusy)
        {
            Point->SetUsedBySomeone(true);
            Point->InteractionUser = OtherUser;
        }
        if (Case.bUnsupported)
            Point->AvailableActions.Empty();
        if (Case.bNotAllowed)
            Pawn->AllowedInteractionCodes.Empty();
        if (Case.bDead)
            Pawn->Health = 0;
        InterestPointStates::IpDoAction(C, Case.bNoPoint ? nullptr : Point, UseCode);
        EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking")) << Case.Name;
        EXPECT_TRUE(Recorder.Trace.empty()) << Case.Name;
        EXPECT_EQ(C->CurrentInterestPoint, nullptr) << Case.Name;
        EXPECT_EQ(C->IpActionCode, 0) << Case.Name;
        EXPECT_EQ(Point->IsUsedBySomeone(), Case.bBusy) << Case.Name;
        EXPECT_EQ(Point->InteractionUser, Case.bBusy ? OtherUser : nullptr) << Case.Name;
    }
}

TEST_F(InterestPointStatesTest, WaitingStepsChangeNothingAndAnOutsideChangeInterrupts)
{
    // Step 7 waits: the controller stays where it is until the next advance.
    SetUpUse({7, 12});
    InterestPointStates::IpDoAction(C, Point, UseCode);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_EQ(C->IpStep, 7);
    InterestPointStates::Advance(C);
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_PlayAnim"));

    // A knock-out takes the controller out of the pose: the use is interrupted.
    Recorder.Trace.clear();
    SendChangeState(C, u"DropTechedOnTheFloor");
    EXPECT_TRUE(Traced(u"#158"));
    EXPECT_EQ(StateOf(Pawn), FName(u"DropTechedOnTheFloor"));
    ExpectPointFree();
}

TEST_F(InterestPointStatesTest, AWalkThatNeverArrivesIsAbandonedAfterThreeSeconds)
{
    SetUpUse({8, 12});
    // The spot lies far beyond what three seconds of walking reach.
    Point->msPosition.Location = FVector(5000.0f, 0.0f, Pawn->msPosition.Location.Z);
    InterestPointStates::IpDoAction(C, Point, UseCode);
    ASSERT_EQ(StateOf(Pawn), FName(u"IP_MoveTo"));
    Play(Pawn, {{{}, 50}}); // 2.5 s
    EXPECT_EQ(StateOf(Pawn), FName(u"IP_MoveTo"));
    Play(Pawn, {{{}, 14}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_TRUE(Traced(u"#157"));
    EXPECT_TRUE(Traced(u"#297"));
    ExpectPointFree();
}

TEST_F(InterestPointStatesTest, APointIsOfferedOnlyWhenItsActionIsPossible)
{
    SetUpUse({8, 12});
    FControllerServices* Services = GEngineServices.Controllers;
    EXPECT_TRUE(Services->CanDoInteractionAction(C, UseCode));
    EXPECT_FALSE(Services->CanDoInteractionAction(C, UseCode + 1)) << "a code the pawn may not start";
    // While a use runs no other is offered.
    InterestPointStates::IpDoAction(C, Point, UseCode);
    EXPECT_FALSE(Services->CanDoInteractionAction(C, UseCode));
    SendChangeState(C, u"SpyWalking");
    EXPECT_TRUE(Services->CanDoInteractionAction(C, UseCode));
    Pawn->Health = 0;
    EXPECT_FALSE(Services->CanDoInteractionAction(C, UseCode));
}

TEST_F(InterestPointStatesTest, ATurnInPlaceCountsFacingWithinTwoHundredUnits)
{
    SetUpUse({});
    struct FCase
    {
        int32_t From;
        int32_t To;
        bool bTurns;
        int32_t After;
    };
    const FCase Cases[] = {
        {0, 200, false, 0},    {0, -200, false, 0},  {0, 201, true, 201},
        {0, 20000, true, 7500}, {1000, 60000, true, 1000 - 6536}, {65000, 100, true, 65000 + 636},
    };
    for (const FCase& Case : Cases)
    {
        SetPawnYaw(Pawn, Case.From);
        EXPECT_EQ(InterestPointStates::TurnPawnToward(Pawn, Case.To, 0.05f), Case.bTurns) << Case.To;
        EXPECT_EQ(ControllerMath::Unsigned16(Pawn->msPosition.Rotation.Yaw), ControllerMath::Unsigned16(Case.After))
            << Case.From << " to " << Case.To;
    }
}
} // namespace
