// The interest point machine: points wired by event names change state
// together, a client copy follows the server's state, the table builders'
// rules (duplicates, wiring of timer and done events, untargeted
// transitions), the interaction steps, and the planning queries.

#include "engine/LevelTestSupport.h"

#include "engine/actor/InterestPoint.h"
#include "game/actors/InterestMachine.h"
#include "game/actors/InterestPlanning.h"
#include "game/actors/InterestTableIndex.h"
#include "object/objects/Package.h"

#include <memory>
#include <random>

// Last: it names the switch's states with short macros.
#include "InterestTestSwitch.h"

using namespace ScriptAsm;

namespace
{
class InterestPointTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetInterestPointNativeRows(Count);
        for (int32_t I = 0; I < Count; ++I)
            UClass::RegisterNativeFunction(Rows[I].NativeIndex, Rows[I].Entry, Rows[I].ClassName,
                                           Rows[I].FunctionName);
        RegisterNativeClass<ATestSwitch>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        InstallInterestPointRules();
        Tables = std::make_unique<ATestSwitch::FTables>(ATestSwitch::Build());
        ATestSwitch::Current = Tables.get();
        SwitchClass = MakeActorClass(u"ScriptSwitch", {},
                                     [](FScriptClassBuilder& B)
                                     {
                                         B.State(u"Off");
                                         B.State(u"On");
                                         B.State(u"Broken");
                                         FScriptFunctionBuilder& F = B.NativeFunction(u"onSMS", 1600);
                                         F.Param<UNameProperty>(u"Event");
                                         F.Param<UIntProperty>(u"Id");
                                     },
                                     ATestSwitch::StaticClass());
        MakeLevel();
    }
    void TearDown() override
    {
        RemoveInterestPointRules();
        ATestSwitch::Current = nullptr;
        Tables.reset();
        LevelTest::TearDown();
    }

    ATestSwitch* SpawnSwitch()
    {
        ATestSwitch* Switch = static_cast<ATestSwitch*>(Spawn(SwitchClass));
        Switch->StartupState = Off;
        Switch->GotoStartupState();
        Switch->TimerDelay = 2.0f;
        AddLinkKeys(Switch, ATestSwitch::Tables().SMSIds, ATestSwitch::Tables().SendKeys);
        return Switch;
    }

    UClass* SwitchClass = nullptr;
    std::unique_ptr<ATestSwitch::FTables> Tables;
};

TEST_F(InterestPointTest, TwoPointsWiredByNamesChangeStateTogether)
{
    ATestSwitch* First = SpawnSwitch();
    ATestSwitch* Second = SpawnSwitch();
    ASSERT_TRUE(First && Second);
    ASSERT_EQ(First->msNetwork.Role, ROLE_Authority);
    EXPECT_EQ(First->iServerState, Off);

    // First sends "Power" on switching on; Second listens to it as its SMS.
    static const TArray<FTimedEvent> Sends{FTimedEvent{FName(u"Power"), 0.0f}};
    static const TArray<FName> Hears{FName(u"Power")};
    BindSendList(First, &Sends, SendOnKey);
    BindReceiveList(Second, &Hears, FlipId);

    First->NotifySMS(FlipId);
    EXPECT_EQ(First->GetCurrentStateName(), On);
    EXPECT_EQ(Second->GetCurrentStateName(), On);
    EXPECT_EQ(Second->iServerState, On);
    // Entering "On" started a one-shot timer of TimerDelay.
    EXPECT_FLOAT_EQ(First->TimerRate, 2.0f);
    EXPECT_FALSE(First->ActorFlags2 & AF2_TimerLoop);
    EXPECT_EQ(First->ScheduledEvents, 1);

    // The timer leads back (its transition was wired to the value -2); leaving stops it.
    First->NotifyTimer();
    EXPECT_EQ(First->GetCurrentStateName(), Off);
    EXPECT_FLOAT_EQ(First->TimerRate, 0.0f);
    EXPECT_EQ(Second->GetCurrentStateName(), On);

    // Damage: under the class's threshold nothing, above it the damage event.
    First->ReceiveImpulse(5, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_EQ(First->GetCurrentStateName(), Off);
    First->ReceiveImpulse(50, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_EQ(First->GetCurrentStateName(), Broken);
    // "Broken" has only untargeted transitions: everything is ignored there.
    First->NotifySMS(FlipId);
    First->NotifyCustomEvent(31);
    EXPECT_EQ(First->GetCurrentStateName(), Broken);
}

TEST_F(InterestPointTest, AClientCopyFollowsTheServerState)
{
    ATestSwitch* Copy = SpawnSwitch();
    Copy->msNetwork.Role = ROLE_SimulatedProxy;
    Copy->iServerState = On; // as replication writes it
    Tick(0.01f);
    EXPECT_EQ(Copy->GetCurrentStateName(), On);
    EXPECT_EQ(Copy->FollowedState, On);
    // A client never runs the state actions: no timer, nothing sent.
    EXPECT_FLOAT_EQ(Copy->TimerRate, 0.0f);
    EXPECT_EQ(Copy->ScheduledEvents, 0);

    // The server keeps its own state when it ticks.
    ATestSwitch* Server = SpawnSwitch();
    Server->iServerState = On;
    Tick(0.01f);
    EXPECT_EQ(Server->GetCurrentStateName(), Off);
}

TEST_F(InterestPointTest, WithoutRulesOrTablesEveryNotificationIsIgnored)
{
    ATestSwitch* Switch = SpawnSwitch();
    RemoveInterestPointRules();
    Switch->NotifySMS(FlipId);
    EXPECT_EQ(Switch->GetCurrentStateName(), Off);
    InstallInterestPointRules();
    AInterestPoint* Plain = static_cast<AInterestPoint*>(Spawn(AInterestPoint::StaticClass()));
    Plain->NotifySMS(FlipId);
    Plain->NotifyCustomEvent(31);
    Plain->NotifyDoneWith(0);
    EXPECT_TRUE(Plain->GetCurrentStateName().IsNone());
}

TEST(InterestTablesTest, TheBuildersFollowTheirLookupRules)
{
    using namespace InterestTables;
    FTransitionTable Table;
    FPredecessorIndex Predecessors;
    AddInteractionTableEntry(Table, Off);
    FillInteractionActionLists(Table, {31, 32}, {1}, {}, {4}, {}, {}, true);
    // SMS, customs, done(-3), proximity, timer(-3).
    ASSERT_EQ(Table[0].Transitions.Num(), 6);
    EXPECT_EQ(Table[0].Transitions[3].Kind, IE_Done);
    EXPECT_EQ(Table[0].Transitions[3].Value, InterestUnwiredValue);
    EXPECT_EQ(Table[0].Transitions[5].Kind, IE_Timer);

    // A missing transition leaves the table as it was but still records the predecessor.
    EXPECT_EQ(AddObjectInteraction(Table, Predecessors, Off, IE_SMS, 99, On), 0);
    for (const FInterestTransition& T : Table[0].Transitions)
        EXPECT_TRUE(T.Target.IsNone());
    EXPECT_EQ(AddObjectInteraction(Table, Predecessors, Broken, IE_SMS, 1, On), 1);
    EXPECT_EQ(AddObjectInteraction(Table, Predecessors, Off, IE_Done, InterestAnyValue, On), 0);
    EXPECT_EQ(Table[0].Transitions[3].Value, InterestAnyValue);
    EXPECT_EQ(Table[0].Transitions[3].Target, On);

    // A duplicate state entry (appended by hand): lookups take the last one.
    FInterestStateEntry Duplicate;
    Duplicate.State = Off;
    Table.AddItem(Duplicate);
    EXPECT_EQ(FindStateEntry(Table, Off), &Table[1]);
    // Registry: the first entry of a state wins.
    FRegistryTable Registry;
    AddFirstPair(Registry, On, IA_SetTimer, 1);
    FRegistryEntry Second;
    Second.State = On;
    Registry.AddItem(Second);
    AddSecondPair(Registry, On, IA_SetTimer, 0);
    EXPECT_EQ(FindRegistryEntry(Registry, On), &Registry[0]);
    EXPECT_EQ(Registry[0].LeaveActions.Num(), 1);
}

TEST(InterestTablesTest, TheIndexAnswersAsTheScanAndLivesWithItsRegistration)
{
    using namespace InterestTables;
    // Varied states, a duplicate entry (the last one counts), repeated
    // (kind, value) pairs with an untargeted first one, and wired values.
    std::vector<FName> States;
    for (const char16_t* Name : {u"IdxA", u"IdxB", u"IdxC", u"IdxD", u"IdxE"})
        States.push_back(FName(Name));
    FTransitionTable Table;
    FPredecessorIndex Predecessors;
    for (size_t S = 0; S + 1 < States.size(); ++S)
        AddInteractionTableEntry(Table, States[S]);
    FillInteractionActionLists(Table, {31, 32}, {1, 2, 3}, {1}, {4}, {}, {7}, true);
    for (size_t S = 0; S + 1 < States.size(); ++S)
        for (int32_t Id = 1; Id <= 3; ++Id)
            if ((S + size_t(Id)) % 3)
                AddObjectInteraction(Table, Predecessors, States[S], IE_SMS, Id, States[(S + size_t(Id)) % 4]);
    AddObjectInteraction(Table, Predecessors, States[0], IE_Timer, InterestAnyValue, States[1]);
    AddObjectInteraction(Table, Predecessors, States[1], IE_Done, 5, States[2]);
    Table[0].Transitions.AddItem(FInterestTransition{IE_SMS, 3, States[2]}); // hidden by the first SMS 3
    FInterestStateEntry Duplicate;
    Duplicate.State = States[3];
    Duplicate.Transitions.AddItem(FInterestTransition{IE_Damage, 1, States[0]});
    Table.AddItem(Duplicate);

    const auto CompareAll = [&](const FTransitionTable& Indexed)
    {
        int32_t Targeted = 0;
        for (FName State : States)
            for (int32_t Kind = IE_SMS; Kind <= IE_Obstruction + 1; ++Kind)
                for (int32_t Value : {InterestAnyValue, InterestUnwiredValue, 0, 1, 2, 3, 4, 5, 7, 31, 32, 99})
                {
                    const FName Scanned = ScanTransitionTarget(Indexed, State, Kind, Value);
                    EXPECT_EQ(FindTransitionTarget(Indexed, State, Kind, Value), Scanned)
                        << State.GetIndex() << " " << Kind << " " << Value;
                    Targeted += !Scanned.IsNone();
                }
        return Targeted;
    };
    EXPECT_EQ(FInterestTableIndex::Find(Table), nullptr);
    {
        FInterestTableIndex Index(Table);
        ASSERT_EQ(FInterestTableIndex::Find(Table), &Index);
        EXPECT_TRUE(Index.IsDirect()); // a class-sized table gets a slot per key
        EXPECT_GT(CompareAll(Table), 8);
        EXPECT_EQ(Index.FindTarget(States[0], IE_SMS, 3), FName()); // untargeted first match
        EXPECT_EQ(Index.FindTarget(States[3], IE_SMS, 1), FName()); // the duplicate has no SMS
        EXPECT_EQ(Index.FindTarget(States[3], IE_Damage, 1), States[0]);
        EXPECT_EQ(Index.FindTarget(States[4], IE_SMS, 1), FName()); // no entry

        // A changed table answers as before until rebuilt.
        Table[0].Transitions[0].Target = States[3];
        const FName Before = Index.FindTarget(States[0], Table[0].Transitions[0].Kind, Table[0].Transitions[0].Value);
        EXPECT_NE(Before, States[3]);
        Index.Rebuild();
        CompareAll(Table);
    }
    // Gone with its index: the scan answers again.
    EXPECT_EQ(FInterestTableIndex::Find(Table), nullptr);
    CompareAll(Table);
}

TEST(InterestTablesTest, ATableTooLargeForASlotPerKeyIsProbed)
{
    using namespace InterestTables;
    // 400 states with 8 SMS transitions each on scattered ids: too many
    // keys for every one to find a slot of its own, so keys that share a
    // slot are probed.
    std::vector<FName> States;
    for (int32_t S = 0; S < 400; ++S)
        States.push_back(FName((u"Probe" + std::u16string(1, char16_t(u'A' + S % 26)) +
                                std::u16string(1, char16_t(u'A' + S / 26)))
                                   .c_str(),
                               FNAME_Add));
    FTransitionTable Table;
    std::mt19937 Random(5);
    std::vector<std::vector<int32_t>> Ids(States.size());
    for (size_t S = 0; S < States.size(); ++S)
    {
        FInterestStateEntry Entry;
        Entry.State = States[S];
        for (int32_t N = 0; N < 8; ++N)
        {
            Ids[S].push_back(int32_t(Random() & 0x7FFFFFFF));
            Entry.Transitions.AddItem(
                FInterestTransition{IE_SMS, Ids[S].back(), States[(S * 7 + size_t(N)) % States.size()]});
        }
        Table.AddItem(Entry);
    }
    const FInterestTableIndex Index(Table);
    EXPECT_FALSE(Index.IsDirect());
    for (size_t S = 0; S < States.size(); S += 3)
        for (int32_t Id : {Ids[S][0], Ids[S][7], Ids[S][3] + 1, 0})
            ASSERT_EQ(FindTransitionTarget(Table, States[S], IE_SMS, Id), ScanTransitionTarget(Table, States[S], IE_SMS, Id))
                << S << " " << Id;
}

TEST_F(InterestPointTest, AClassTableWithAnIndexDispatchesAsWithout)
{
    const FInterestTableIndex Index(ATestSwitch::Tables().Transitions);
    ATestSwitch* Switch = SpawnSwitch();
    Switch->NotifySMS(FlipId);
    EXPECT_EQ(Switch->GetCurrentStateName(), On);
    EXPECT_FLOAT_EQ(Switch->TimerRate, 2.0f);
    Switch->NotifyTimer();
    EXPECT_EQ(Switch->GetCurrentStateName(), Off);
    EXPECT_FLOAT_EQ(Switch->TimerRate, 0.0f);
    Switch->NotifyCustomEvent(31);
    EXPECT_EQ(Switch->GetCurrentStateName(), On);
    Switch->ReceiveImpulse(50, nullptr, FCheckHit(), FVector(), 0, 0, 0, nullptr);
    EXPECT_EQ(Switch->GetCurrentStateName(), Broken);
    Switch->NotifySMS(FlipId);
    EXPECT_EQ(Switch->GetCurrentStateName(), Broken);
}

TEST_F(InterestPointTest, InteractionStepsAndActions)
{
    ATestSwitch* Point = SpawnSwitch();
    AActor* User = Spawn(TestActorClass());
    struct FCase
    {
        int32_t Type;
        std::vector<int32_t> Expected;
    };
    static const TArray<uint8_t> Steps{7, 9};
    const FCase Cases[] = {{InteractionType_Fixed, {29, 1, 1}}, {3, {7, 9, 1}}};
    for (const FCase& Case : Cases)
    {
        Point->InteractionUser = nullptr;
        Point->CurrentActionList = &Steps;
        std::vector<int32_t> Got;
        for (size_t I = 0; I < Case.Expected.size(); ++I)
            Got.push_back(Point->NextInteractionStep(User, Case.Type));
        EXPECT_EQ(Got, Case.Expected) << "type " << Case.Type;
        EXPECT_EQ(Point->InteractionUser, User);
        EXPECT_TRUE(Point->IsUsedBySomeone());
        EXPECT_EQ(Point->InteractionType, uint8_t(Case.Type));
    }

    Point->AvailableActions = {3, 5, 8};
    TArray<int32_t> Usable;
    CollectUsableActions(Point, TArray<uint8_t>{8, 3}, Usable);
    EXPECT_EQ(Usable.Num(), 2);
    EXPECT_EQ(Usable[0], 3);
    EXPECT_EQ(Usable[1], 8);
    SetActionEnabled(true, Point, 5);
    SetActionEnabled(true, Point, 5);
    SetActionEnabled(true, Point, 6);
    SetActionEnabled(false, Point, 5);
    EXPECT_EQ(Point->EnabledActions.Num(), 1);
    EXPECT_TRUE(IsActionEnabled(Point, 6));
    EXPECT_FALSE(IsActionEnabled(Point, 5));
}

TEST_F(InterestPointTest, PlanningQueriesReadTheTables)
{
    ATestSwitch* Point = SpawnSwitch();
    const FTransitionTable& Table = ATestSwitch::Tables().Transitions;

    // None as target: every transition that leaves, untargeted ones included.
    TArray<FInterestEvent> Leaving;
    EXPECT_TRUE(CollectTransitions(Table, Leaving, On, FName()));
    EXPECT_TRUE(Leaving.ContainsItem(FInterestEvent{IE_Timer, InterestAnyValue}));
    EXPECT_TRUE(Leaving.ContainsItem(FInterestEvent{IE_SMS, FlipId}));
    TArray<FInterestEvent> Into;
    EXPECT_TRUE(CollectTransitions(Table, Into, Off, On));
    EXPECT_EQ(Into.Num(), 2);

    // Off reaches On by two events: listed twice.
    TArray<FName> Sources;
    EXPECT_TRUE(CollectPredecessorStates(Point, On, Sources));
    EXPECT_EQ(Sources.Num(), 2);
    TArray<FInterestStateEntry> Incoming;
    ListIncomingTransitions(Point, Broken, Incoming);
    EXPECT_EQ(Incoming.Num(), 2);

    // Broken's own damage transition has no target: None is listed too.
    TArray<FName> Targets;
    CollectTargetsOfEvent(Point, Targets, IE_Damage, 1);
    ASSERT_EQ(Targets.Num(), 2);
    EXPECT_EQ(Targets[0], Broken);
    EXPECT_TRUE(Targets[1].IsNone());

    FName State;
    int32_t bEnter = -1;
    FindStateOfAction(Point, IA_SetTimer, 0, State, bEnter);
    EXPECT_EQ(State, On);
    EXPECT_EQ(bEnter, 0);

    // Keys compare modulo 256: 266 is 10.
    EXPECT_TRUE(IsSendKeyFiredByStates(Point, SendOnKey));
    EXPECT_TRUE(IsSendKeyFiredByStates(Point, 266));
    EXPECT_FALSE(IsSendKeyFiredByStates(Point, 11));

    static const TArray<FTimedEvent> Sends{FTimedEvent{FName(u"Power"), 0.5f}};
    EXPECT_FALSE(HasBoundSendList(Point));
    BindSendList(Point, &Sends, SendOnKey);
    EXPECT_TRUE(HasBoundSendList(Point));
    EXPECT_EQ(FindSendKeyOfList(Point, &Sends), SendOnKey);
    TArray<TArray<FTimedEvent>> Lists;
    TArray<FTimedEvent> Events;
    GatherStateEvents(Point, TArray<FName>{On}, TArray<FName>{}, Lists, Events);
    ASSERT_GE(Lists.Num(), 1);
    ASSERT_EQ(Lists[0].Num(), 1);
    EXPECT_EQ(Lists[0][0].Event, FName(u"Power"));

    // Every state has a usable way in (the SMS way into On is unusable
    // without a bound receive list, the custom event still reaches it).
    ExcludeUnreachableStates(Point);
    EXPECT_EQ(Point->ExcludedStates.Num(), 0);
    // Once Off is out, On (reached only from Off) goes, then Broken.
    Point->ExcludedStates.AddItem(Off);
    ExcludeUnreachableStates(Point);
    EXPECT_TRUE(Point->ExcludedStates.ContainsItem(On));
    EXPECT_TRUE(Point->ExcludedStates.ContainsItem(Broken));
    EXPECT_FALSE(IsSendKeyFiredByStates(Point, SendOnKey));
}
} // namespace
