// States: entering states with their EndState and BeginState events, labels
// (also of parent states), state code driven by ticks with latent waits,
// the automatic state, probes, and the state natives.

#include "ScriptTestSupport.h"

#include "object/objects/ObjectNames.h"
#include "object/script/ScriptHandlers.h"

using namespace ScriptAsm;

namespace
{
constexpr int32_t SleepIndex = SleepNativeIndex;

// Each test calls BuildGuard first, which fills the class, state and property pointers below;
// NewGuard and Of work only after that. The frames' reports and the loop limit come from the base
// fixture.
class ScriptStateTest : public ScriptMachineTest
{
protected:
    // A guard class: member Count, states Walking (label Stroll) and Patrol
    // (extends Walking; labels Begin and Again), events BeginState and
    // EndState counting into BeginCount and EndCount.
    void BuildGuard(uint32_t PatrolBits = 0)
    {
        // Everything is declared on the builder first, and the bodies are assembled only after
        // Finish. The function builders are therefore held by reference until their code is ready.
        FScriptClassBuilder B(Package, u"Guard", UScriptTestObject::StaticClass());
        Count = B.Member<UIntProperty>(u"Count");
        BeginCount = B.Member<UIntProperty>(u"BeginCount");
        EndCount = B.Member<UIntProperty>(u"EndCount");
        // The number ties the script function to the slot that SetUpScriptMachine fills with
        // SleepNative, so a Native(SleepIndex) call in state code ends up there.
        FScriptFunctionBuilder& Sleep = B.NativeFunction(u"Sleep", SleepIndex);
        Sleep.Param<UFloatProperty>(u"Seconds");
        FScriptFunctionBuilder& GotoState = B.NativeFunction(u"GotoState", 141);
        GotoState.Optional<UNameProperty>(u"NewState");
        GotoState.Optional<UNameProperty>(u"Label");
        GotoState.Optional<UIntProperty>(u"Unused");
        Walking = B.State(u"Walking");
        Patrol = B.State(u"Patrol", Walking, PatrolBits);
        Idle = B.State(u"Idle");
        // Only Patrol counts its events. Walking has neither event, although Patrol extends it, so
        // entering or leaving Walking changes no counter. Idle has an EndState but no BeginState.
        FScriptFunctionBuilder& Begin = B.Function(u"BeginState", 0, Patrol);
        FScriptFunctionBuilder& End = B.Function(u"EndState", 0, Patrol);
        FScriptFunctionBuilder& IdleEnd = B.Function(u"EndState", 0, Idle);
        Class = B.Finish();

        FScriptAssembler BeginCode;
        BeginCode.Operator(EOperator::AddAdd_Int).Instance(BeginCount).End().ReturnNothing();
        Begin.Code(BeginCode);
        FScriptAssembler EndCode;
        EndCode.Operator(EOperator::AddAdd_Int).Instance(EndCount).End().ReturnNothing();
        End.Code(EndCode);
        // Leaving Idle enters Walking from inside EndState.
        FScriptAssembler IdleEndCode;
        IdleEndCode.Native(141).NameConst(FName(u"Walking")).End().ReturnNothing();
        IdleEnd.Code(IdleEndCode);

        // Patrol: Begin: Count += 1; Sleep(1.0); Count += 10; goto 'Again';
        //         Again: Count += 100; Sleep(2.0); goto 'Begin';
        FScriptAssembler PatrolCode;
        const auto BeginLabel = PatrolCode.NewLabel();
        const auto Again = PatrolCode.NewLabel();
        // Count tells how far the code got: 1 after the first statement, 11 after the first wait,
        // 111 after Again, then 112 when the code is back at Begin.
        PatrolCode.Bind(BeginLabel).Operator(EOperator::AddEqual_IntInt).Instance(Count).IntOne().End();
        PatrolCode.Native(SleepIndex).FloatConst(1.0f).End();
        PatrolCode.Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(10).End();
        // Again is also the next statement, so this jump changes nothing in the order of the code.
        // It is there to make the machine look up a label by name.
        PatrolCode.GotoLabel().NameConst(FName(u"Again"));
        PatrolCode.Bind(Again).Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(100).End();
        PatrolCode.Native(SleepIndex).FloatConst(2.0f).End();
        PatrolCode.GotoLabel().NameConst(FName(NAME_Begin));
        // The table is written into the same bytecode as the statements, and its position is what
        // the state keeps for finding labels. It has to be added before InstallInto, and the
        // position must fit in 16 bits.
        Patrol->LabelTablePos =
            uint16_t(PatrolCode.LabelTable({{FName(NAME_Begin), BeginLabel}, {FName(u"Again"), Again}}));
        PatrolCode.InstallInto(Patrol);

        // Walking: Stroll: Count += 1000; stop;
        FScriptAssembler WalkingCode;
        const auto Stroll = WalkingCode.NewLabel();
        WalkingCode.Bind(Stroll).Operator(EOperator::AddEqual_IntInt).Instance(Count).IntConst(1000).End();
        WalkingCode.StopCode();
        Walking->LabelTablePos = uint16_t(WalkingCode.LabelTable({{FName(u"Stroll"), Stroll}}));
        WalkingCode.InstallInto(Walking);
    }

    UScriptTestObject* NewGuard()
    {
        auto* Guard = static_cast<UScriptTestObject*>(NewObject(Class));
        // Without this frame the object can't be in a state: EnterState, JumpToLabel and
        // EnterStateAtLabel then all return 0.
        Guard->CreateStateFrame();
        return Guard;
    }
    int32_t& Of(UObject* Object, UIntProperty* Property) { return MemberOf<int32_t>(Object, Property); }

    UClass* Class = nullptr;
    UState* Walking = nullptr;
    UState* Patrol = nullptr;
    UState* Idle = nullptr;
    UIntProperty* Count = nullptr;
    UIntProperty* BeginCount = nullptr;
    UIntProperty* EndCount = nullptr;
};
} // namespace

// Traces two waits. The 0.1 tick starts the wait of 1.0; the 0.5 tick leaves 0.5; the 0.6 tick
// brings it to -0.1 and ends it, so Count goes 1 + 10 + 100 = 111 and a wait of 2.0 starts. The
// 2.5 tick ends that one and adds 1. Time beyond the end of a wait is not carried over, because
// SleepNative overwrites the time left.
TEST_F(ScriptStateTest, StateCodeRunsUntilALatentWaitAndGoesOnWithTheTicks)
{
    BuildGuard();
    UScriptTestObject* Guard = NewGuard();
    // An empty label name means Begin, which is why the first tick adds 1 and not 100.
    EXPECT_EQ(Guard->EnterStateAtLabel(FName(u"Patrol"), FName(), 0), 1);
    EXPECT_EQ(Of(Guard, BeginCount), 1);
    EXPECT_EQ(CurrentStateName(Guard), FName(u"Patrol"));

    ExecuteStateCode(Guard, 0.1f);
    EXPECT_EQ(Of(Guard, Count), 1);
    EXPECT_EQ(Guard->StateFrame->PendingLatentNative, SleepIndex);
    ExecuteStateCode(Guard, 0.5f);
    EXPECT_EQ(Of(Guard, Count), 1);
    ExecuteStateCode(Guard, 0.6f); // the wait ends: on to Again and the next wait
    EXPECT_EQ(Of(Guard, Count), 111);
    // Two polls for three ticks: the tick that starts a wait does not count it down as well.
    EXPECT_EQ(Guard->LatentPolls, 2);
    ExecuteStateCode(Guard, 2.5f); // back to Begin: one more and a new wait
    EXPECT_EQ(Of(Guard, Count), 112);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ScriptStateTest, LabelsOfParentStatesAndMissingLabels)
{
    BuildGuard();
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterState(FName(u"Patrol")), 1);
    // Patrol has no Stroll of its own, so the search goes on to its parent Walking. The code then
    // runs from Walking's bytecode while the object stays in Patrol, and the frame keeps the two
    // apart as CodeOwner and CurrentState.
    EXPECT_EQ(Guard->JumpToLabel(FName(u"Stroll")), 1);
    EXPECT_EQ(Guard->StateFrame->CodeOwner, Walking);
    EXPECT_EQ(Guard->StateFrame->CurrentState, Patrol);
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Of(Guard, Count), 1000);
    EXPECT_EQ(Guard->StateFrame->CodePos, nullptr); // stopped

    // The same state again at no label: Begin.
    EXPECT_EQ(Guard->EnterStateAtLabel(FName(u"Patrol"), FName(), 0), 1);
    EXPECT_EQ(Of(Guard, BeginCount), 1); // no new BeginState: the state did not change
    // The code had stopped at the end of Stroll, so only entering at Begin sets it going again:
    // 1000 + 1 = 1001.
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Of(Guard, Count), 1001);

    EXPECT_EQ(Guard->EnterStateAtLabel(FName(u"Patrol"), FName(u"Missing"), 0), 0);
    EXPECT_TRUE(Feedback.Contains(u"GotoState (Patrol Missing): Label not found"));
    EXPECT_EQ(Guard->EnterStateAtLabel(FName(u"Nowhere"), FName(), 0), 0);
    EXPECT_TRUE(Feedback.Contains(u"GotoState (Nowhere None): State not found"));
    // A failed entry is not without effect: asking for an unknown state takes the guard out of
    // Patrol. An object in no state answers with the name of its class.
    EXPECT_EQ(CurrentStateName(Guard), Class->GetFName()); // in no state now
    // Idle has no Begin: jumping there is silent.
    const size_t Logged = Feedback.Messages.size();
    // The answer is 0, as for a missing label, but nothing is logged, because no label was asked
    // for by name.
    EXPECT_EQ(Guard->EnterStateAtLabel(FName(u"Idle"), FName(), 0), 0);
    EXPECT_EQ(Feedback.Messages.size(), Logged);
}

TEST_F(ScriptStateTest, EndStateThatEntersAnotherStateWins)
{
    BuildGuard();
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterState(FName(u"Idle")), 1);
    // Leaving Idle: its EndState enters Walking, so Patrol is not entered.
    EXPECT_EQ(Guard->EnterState(FName(u"Patrol")), 2);
    EXPECT_EQ(CurrentStateName(Guard), FName(u"Walking"));
    EXPECT_EQ(Of(Guard, BeginCount), 0);
    // The mark must be gone once the nested change is over, even though EndState itself changed
    // the state.
    EXPECT_FALSE(Guard->HasAnyFlags(OF_InEndState));

    // Leaving Patrol sends its EndState once.
    ASSERT_EQ(Guard->EnterState(FName(u"Patrol")), 1);
    // An empty state name leaves all states. The frame then points at the class itself, which
    // serves as the state of an object in no state.
    EXPECT_EQ(Guard->EnterState(FName()), 0);
    EXPECT_EQ(Of(Guard, EndCount), 1);
    EXPECT_EQ(Guard->StateFrame->CurrentState, static_cast<UState*>(Class));
}

TEST_F(ScriptStateTest, TheAutomaticStateAndObjectsWithoutStateFrames)
{
    BuildGuard();
    UScriptTestObject* Guard = NewGuard();
    EXPECT_EQ(Guard->EnterState(FName(NAME_Auto)), 0); // no automatic state: in no state
    EXPECT_EQ(Guard->StateFrame->CurrentState, static_cast<UState*>(Class));
    // Only this bit changes between the two attempts, so the automatic state is looked up at each
    // entry and not fixed when the class is finished.
    Patrol->StateBits |= STATE_Automatic;
    EXPECT_EQ(Guard->EnterState(FName(NAME_Auto)), 1);
    EXPECT_EQ(CurrentStateName(Guard), FName(u"Patrol"));

    // Made without CreateStateFrame, unlike the guards. Its state name is None, whereas a guard in
    // no state gives the name of its class.
    UObject* Plain = NewObject(Class);
    EXPECT_EQ(Plain->EnterState(FName(u"Patrol")), 0);
    EXPECT_EQ(Plain->JumpToLabel(FName(u"Begin")), 0);
    EXPECT_EQ(Plain->EnterStateAtLabel(FName(u"Patrol"), FName(), 0), 0);
    EXPECT_EQ(CurrentStateName(Plain), FName());
    ExecuteStateCode(Plain, 1.0f); // nothing to run
}

TEST_F(ScriptStateTest, StateCodeThatKeepsChangingStateStopsForTheTick)
{
    BuildGuard();
    // Walking: Stroll: Count++; GotoState('Patrol', 'March');
    //          March:  Count++; GotoState('Walking', 'Stroll');
    FScriptAssembler Code;
    // Both labels live in Walking. Patrol finds March through its parent, so the same bytecode
    // serves both states and each GotoState is a real change of state.
    const auto Stroll = Code.NewLabel();
    const auto March = Code.NewLabel();
    Code.Bind(Stroll).Operator(EOperator::AddAdd_Int).Instance(Count).End();
    Code.Native(141).NameConst(FName(u"Patrol")).NameConst(FName(u"March")).End();
    Code.Bind(March).Operator(EOperator::AddAdd_Int).Instance(Count).End();
    Code.Native(141).NameConst(FName(u"Walking")).NameConst(FName(u"Stroll")).End();
    // The new code replaces what BuildGuard installed, so the table position has to be replaced
    // with it; the old one belongs to the old bytecode.
    Walking->LabelTablePos = uint16_t(Code.LabelTable({{FName(u"Stroll"), Stroll}, {FName(u"March"), March}}));
    Code.InstallInto(Walking);

    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterStateAtLabel(FName(u"Walking"), FName(u"Stroll"), 0), 1);
    ExecuteStateCode(Guard, 0.0f);
    // Each pass adds 1 and then changes state: Stroll, March, Stroll, March, Stroll gives 5. The
    // next tick takes up at March and makes five more passes, giving 10.
    EXPECT_EQ(Of(Guard, Count), 5);                 // the fifth change of state ends the tick
    EXPECT_NE(Guard->StateFrame->CodePos, nullptr); // and the code goes on next tick
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Of(Guard, Count), 10);
}

// The jump stays within one state, so the limit on state changes never applies. The loop limit has
// to catch it, and the code is then dropped for good instead of being taken up next tick.
TEST_F(ScriptStateTest, StateCodeJumpingToItsOwnLabelForeverIsStopped)
{
    BuildGuard();
    FScriptAssembler Code;
    const auto Stroll = Code.NewLabel();
    Code.Bind(Stroll).GotoLabel().NameConst(FName(u"Stroll"));
    Walking->LabelTablePos = uint16_t(Code.LabelTable({{FName(u"Stroll"), Stroll}}));
    Code.InstallInto(Walking);
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterStateAtLabel(FName(u"Walking"), FName(u"Stroll"), 0), 1);
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Guard->StateFrame->CodePos, nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Runaway loop"));
}

// GotoState names the state and label the code is already in. Unlike the alternation between
// Walking and Patrol, which goes on next tick, this ends with no code position left.
TEST_F(ScriptStateTest, GotoStateToTheSameLabelForeverIsStopped)
{
    BuildGuard();
    FScriptAssembler Code;
    const auto Stroll = Code.NewLabel();
    Code.Bind(Stroll).Native(141).NameConst(FName(u"Walking")).NameConst(FName(u"Stroll")).End();
    Walking->LabelTablePos = uint16_t(Code.LabelTable({{FName(u"Stroll"), Stroll}}));
    Code.InstallInto(Walking);
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterStateAtLabel(FName(u"Walking"), FName(u"Stroll"), 0), 1);
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Guard->StateFrame->CodePos, nullptr);
}

TEST_F(ScriptStateTest, RunawayStateCodeIsStopped)
{
    BuildGuard();
    FScriptAssembler Code;
    const auto Spin = Code.NewLabel();
    Code.Bind(Spin).Jump(Spin);
    // The table alone gives a label its script name, so Spin is reached as Stroll.
    Walking->LabelTablePos = uint16_t(Code.LabelTable({{FName(u"Stroll"), Spin}}));
    Code.InstallInto(Walking);
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterStateAtLabel(FName(u"Walking"), FName(u"Stroll"), 0), 1);
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Guard->StateFrame->CodePos, nullptr);
    // The number in the text is the limit that SetUpScriptMachine lowers for tests; changing it
    // there breaks this comparison.
    EXPECT_TRUE(Reported(u"Runaway loop detected (over 100000 iterations)"));
    // Only this object's state code is given up; script execution as a whole goes on.
    EXPECT_FALSE(IsScriptExecutionAborted());
}

TEST_F(ScriptStateTest, ProbesFollowTheStateAndTheProbeNatives)
{
    BuildGuard();
    Class->ProbeBits = 0x1;
    Patrol->ProbeBits = 0x6;
    Patrol->ProbeEnableBits = 0x5;
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterState(FName(u"Patrol")), 1);
    // The numbers fit the class and state probes joined and then masked by the enable bits: (0x1 |
    // 0x6) & 0x5 = 0x5.
    EXPECT_EQ(Guard->StateFrame->ActiveProbeBits, 0x5u);

    auto CallNative = [&](FNativeFunction Native, FName Probe)
    {
        uint32_t Bits = 0;
        Native(Guard, &Probe, nullptr, &Bits);
    };
    // A probe's bit is its distance from NAME_ProbeFirst, so + 2 is 0x4: disabling takes 0x5 to
    // 0x1, and enabling brings it back. The + 1 below is 0x2, which the state's enable bits lack,
    // so enabling it does nothing.
    CallNative(&ObjectNatives::execDisable, FName(NAME_ProbeFirst + 2));
    EXPECT_EQ(Guard->StateFrame->ActiveProbeBits, 0x1u);
    CallNative(&ObjectNatives::execEnable, FName(NAME_ProbeFirst + 2));
    EXPECT_EQ(Guard->StateFrame->ActiveProbeBits, 0x5u);
    CallNative(&ObjectNatives::execEnable, FName(NAME_ProbeFirst + 1)); // not enabled by the state
    EXPECT_EQ(Guard->StateFrame->ActiveProbeBits, 0x5u);

    // The name just before the first probe lies outside the range, which is reported and not
    // turned into a bit.
    CallNative(&ObjectNatives::execEnable, FName(NAME_ProbeFirst - 1));
    EXPECT_TRUE(Feedback.Contains(u"Enable: 'Spawned' is not a probe function") ||
                Feedback.Contains(u"is not a probe function"));
    UObject* Plain = NewObject(Class);
    const size_t Logged = Feedback.Messages.size();
    FName Probe(NAME_ProbeFirst);
    uint32_t Bits = 0;
    ObjectNatives::execDisable(Plain, &Probe, nullptr, &Bits);
    // Without a state frame there are no active bits to change, and the native logs exactly one
    // message.
    EXPECT_EQ(Feedback.Messages.size(), Logged + 1);
}

TEST_F(ScriptStateTest, StateNativesAnswerForTheCurrentState)
{
    BuildGuard();
    UScriptTestObject* Guard = NewGuard();
    ASSERT_EQ(Guard->EnterState(FName(u"Patrol")), 1);
    uint32_t Bits = 0;
    FName Name;
    ObjectNatives::execGetStateName(Guard, nullptr, &Name, &Bits);
    EXPECT_EQ(Name, FName(u"Patrol"));
    int32_t Answer = 0;
    // Patrol extends Walking, so an object in Patrol also counts as being in Walking, but not in
    // the unrelated Idle.
    FName Parent(u"Walking");
    ObjectNatives::execIsInState(Guard, &Parent, &Answer, &Bits);
    EXPECT_EQ(Answer, 1);
    FName Other(u"Idle");
    ObjectNatives::execIsInState(Guard, &Other, &Answer, &Bits);
    EXPECT_EQ(Answer, 0);

    // GotoState with its optional parameters left out stays in the state and starts at Begin.
    struct
    {
        FName State;
        FName Label;
        int32_t Third;
    } GotoParams{};
    Bits = 0x70007;
    ObjectNatives::execGotoState(Guard, &GotoParams, nullptr, &Bits);
    // The native must hand the mask back cleared.
    EXPECT_EQ(Bits, 0u);
    EXPECT_EQ(CurrentStateName(Guard), FName(u"Patrol"));
    ExecuteStateCode(Guard, 0.0f);
    EXPECT_EQ(Of(Guard, Count), 1);
}
