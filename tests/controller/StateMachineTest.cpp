// The state machine: entering and leaving native states, the state left,
// unknown states and labels, the event senders, and the action words.

#include "ControllerTestSupport.h"

#include "controller/core/GeneralNatives.h"

namespace
{
using StateMachineTest = ControllerTest;

TEST_F(StateMachineTest, EntersNativeStatesAndKeepsTheStateLeft)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    AController* C = Pawn->Controller;
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));

    EXPECT_EQ(C->EnterStateAtLabel(FName(u"SpyRoll"), FName(), 0), 1);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyRoll"));
    EXPECT_EQ(C->PreviousStateName, FName(u"SpyWalking"));

    // Keep: the state left is not recorded.
    EXPECT_EQ(C->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 1), 1);
    EXPECT_EQ(C->PreviousStateName, FName(u"SpyWalking"));

    // The same state with no label re-enters without a state change; the current state counts as left.
    C->PreviousStateName = FName(u"SpyRoll");
    Recorder.Trace.clear();
    EXPECT_EQ(C->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0), 1);
    EXPECT_TRUE(Recorder.Trace.empty());
    EXPECT_EQ(C->PreviousStateName, FName(u"SpyWalking"));
}

TEST_F(StateMachineTest, UnknownStatesAndLabelsChangeNothing)
{
    APawn* Pawn = SpawnPlayer(false, 0, -300);
    AController* C = Pawn->Controller;
    EXPECT_EQ(C->EnterStateAtLabel(FName(u"NoSuchState"), FName(), 0), 0);
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking")) << "a missing state leaves the controller where it was";
    EXPECT_EQ(C->EnterStateAtLabel(FName(u"Auto"), FName(), 0), 0);
    // A native state has only its start: another label fails after the state is entered.
    EXPECT_EQ(C->EnterStateAtLabel(FName(u"MercSprint"), FName(u"Later"), 0), 0);
    EXPECT_EQ(StateOf(Pawn), FName(u"MercSprint"));
}

TEST_F(StateMachineTest, BeginAndEndStateRunInOrder)
{
    APawn* Pawn = SpawnPlayer(false, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->SprintStamina = 0.9f;
    P->StaminaSoundStep = 0.25f;
    P->SprintTarget = Pawn;
    // MercSprint's BeginState clears the target; its EndState caps the gauge.
    P->EnterStateAtLabel(FName(u"MercSprint"), FName(), 0);
    EXPECT_EQ(P->SprintTarget, nullptr);
    P->EnterStateAtLabel(FName(u"MercWalking"), FName(), 0);
    EXPECT_FLOAT_EQ(P->SprintStamina, 0.75f);
    EXPECT_FLOAT_EQ(P->StaminaSoundLevel, 0.75f);
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"MercSprint", u"MercWalking"}));
}

TEST_F(StateMachineTest, LeavingEveryStateRunsTheStatesEnd)
{
    APawn* Pawn = SpawnPlayer(false, 0, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->EnterStateAtLabel(FName(u"MercSprint"), FName(), 0);
    P->SprintStamina = 1.0f;
    P->StaminaSoundStep = 0.25f;
    P->EnterStateAtLabel(FName(), FName(), 0);
    EXPECT_TRUE(StateOf(Pawn).IsNone());
    EXPECT_FLOAT_EQ(P->SprintStamina, 0.75f) << "MercSprint's EndState ran";
    EXPECT_EQ(P->PreviousStateName, FName(u"MercSprint"));
}

TEST_F(StateMachineTest, ChangeStateAndActionsFallBackToTheNativeForms)
{
    APawn* Pawn = SpawnPlayer(true, 0, -300);
    SendChangeAction(Pawn->Controller, 256, false);
    SendChangeState(Pawn->Controller, u"SpyRoll");
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyRoll"));
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#256", u"SpyRoll"}));
    // 152 clears the special move first.
    Pawn->PawnValue = 12;
    SendChangeAction152(Pawn->Controller);
    EXPECT_EQ(Pawn->PawnValue, 0);
}

TEST_F(StateMachineTest, ActionWordsRoundTripAndMaskToNineBits)
{
    struct FCase
    {
        int32_t Ids[6];
        uint32_t Count;
        bool bFlag;
    };
    const FCase Cases[] = {
        {{1, 2, 3, 4, 5, 6}, 6, false},
        {{511, 0, 511, 0, 511, 0}, 3, true},
        {{0, 0, 0, 0, 0, 0}, 0, false},
    };
    APawn* Pawn = SpawnPawn(true, 0, -300);
    for (const FCase& Case : Cases)
    {
        std::copy(std::begin(Case.Ids), std::end(Case.Ids), Pawn->ActionValues);
        Pawn->ActionCount = Case.Count;
        Pawn->PawnFlags = Case.bFlag ? (1u << 22) : 0u;
        const FPackedPawnActions Words = PackPawnActions(Pawn);
        EXPECT_EQ(Words.A >> 31, 0u);
        EXPECT_EQ(Words.B >> 27, 0u);
        const FUnpackedPawnActions Out = UnpackPawnActions(Words);
        EXPECT_EQ(Out.Count, int32_t(Case.Count));
        EXPECT_EQ(Out.bFlag, Case.bFlag);
        for (int32_t I = 0; I < 6; ++I)
            EXPECT_EQ(Out.Ids[I], Case.Ids[I]) << I;
    }
    // An id beyond nine bits is masked.
    Pawn->ActionValues[0] = 512 + 7;
    EXPECT_EQ(UnpackPawnActions(PackPawnActions(Pawn)).Ids[0], 7);
    // A peer's count of 7 (the three bits' largest) names six ids at most.
    EXPECT_EQ(UnpackPawnActions(FPackedPawnActions{7u << 27, 0u}).Count, 6);
}

TEST_F(StateMachineTest, ReplayDropsActionsBeyondSix)
{
    APawn* Pawn = SpawnPawn(true, 0, -300);
    Pawn->ActionCount = 4;
    const int32_t Ids[] = {300, 301, 302, 303};
    ReplayPawnActions(Pawn, Ids, 4);
    EXPECT_EQ(Pawn->ActionCount, 6u);
    EXPECT_EQ(Pawn->ActionValues[4], 300);
    EXPECT_EQ(Pawn->ActionValues[5], 301);
}

TEST_F(StateMachineTest, ControllerListTakesAControllerOnceAndStaysAChain)
{
    APawn* A = SpawnPawn(true, 0, -300);
    APawn* B = SpawnPawn(false, 200, -300);
    Info->ControllerList = nullptr;
    AddController(A->Controller);
    AddController(B->Controller);
    AddController(A->Controller); // already listed: a second link would close a cycle
    EXPECT_EQ(Info->ControllerList, B->Controller);
    EXPECT_EQ(B->Controller->NextController, A->Controller);
    EXPECT_EQ(A->Controller->NextController, nullptr);
    RemoveController(A->Controller);
    EXPECT_EQ(Info->ControllerList, B->Controller);
    EXPECT_EQ(B->Controller->NextController, nullptr);
}
} // namespace
