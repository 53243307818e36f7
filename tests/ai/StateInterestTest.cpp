// Interest in device states: stamps and the share of recent states, the
// device noted in use and stamped on every entry of its thing, usable
// again 5 s after it was seen, and the interest in a wanted state spread
// backwards through a breaker's transitions to the interactions that lead
// there (through a transition without an interaction as well), stopping
// where the amount grows too small and when every way out only returns home.

#include "AILevelTest.h"

#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/StateInterest.h"
#include "engine/actor/InterestPoint.h"
#include "object/objects/Class.h"

// A breaker whose tables the test writes: ON -(interaction 7)-> OFF,
// HACKED -(plain transition)-> OFF, STICKED_ON -(interaction 9)-> HACKED.
class ATestBreaker : public AInterestPoint
{
    MG_DECLARE_CLASS(ATestBreaker, AInterestPoint, u"TestBreaker")

public:
    ATestBreaker() = default;
    const FTransitionTable* GetTransitionTable() const override { return &Transitions; }
    const FPredecessorIndex* GetPredecessorIndex() const override { return &Predecessors; }

    // The table's record of the state, appended when missing.
    template <class FTable>
    static auto& FindOrAdd(FTable& Table, FName State)
    {
        for (int32_t I = 0; I < Table.Num(); ++I)
            if (Table[I].State == State)
                return Table[I];
        typename std::remove_reference_t<decltype(Table[0])> New;
        New.State = State;
        return Table[Table.AddItem(New)];
    }
    static void Link(FName From, int32_t Kind, int32_t Value, FName To)
    {
        FindOrAdd(Transitions, From).Transitions.AddItem(FInterestTransition{Kind, Value, To});
        FPredecessorEntry& Into = FindOrAdd(Predecessors, To);
        if (Into.Sources.FindItemIndex(From) == -1)
            Into.Sources.AddItem(From);
    }
    static FTransitionTable Transitions;
    static FPredecessorIndex Predecessors;
};
FTransitionTable ATestBreaker::Transitions;
FPredecessorIndex ATestBreaker::Predecessors;
MG_IMPLEMENT_CLASS(ATestBreaker)

namespace
{
constexpr int32_t On = 0, Off = 1, Hacked = 2, StuckOn = 4;

class StateInterestTest : public AILevelTest
{
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        RegisterNativeClass<ATestBreaker>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        ATestBreaker::Transitions.Empty();
        ATestBreaker::Predecessors.Empty();
        ATestBreaker::Link(FName(u"sCCB_ON"), 3, 7, FName(u"sCCB_OFF"));
        ATestBreaker::Link(FName(u"sCCB_HACKED"), 2, -1, FName(u"sCCB_OFF"));
        ATestBreaker::Link(FName(u"sCCB_STICKED_ON"), 3, 9, FName(u"sCCB_HACKED"));
        AI = MakeMerc(RoomA);
        Kb = AI->KnowledgeBase;
        Kb->Now = 30.0f;
        Thing = static_cast<ATestBreaker*>(Spawn(ATestBreaker::StaticClass(), nullptr, RoomA));
        Thing->NativeStateName = FName(u"sCCB_ON");
        Breaker = std::make_unique<FAIKBCCBEntry>(Kb);
        Breaker->Object = Thing;
        Breaker->HomeState = FName(u"sCCB_ON");
        Breaker->InitChoices(6, On);
    }
    void TearDown() override
    {
        Breaker.reset();
        ATestBreaker::Transitions.Empty();
        ATestBreaker::Predecessors.Empty();
        AILevelTest::TearDown();
    }
    // The interaction entry of the thing with that value.
    FAIKBInteractionEntry& Interaction(int32_t Value)
    {
        const int32_t Type = KnowledgeTypeOfActor(Thing, *Kb);
        const int32_t Index = CreateKnowledgeEntry(*Kb, Thing, Type, Value);
        return static_cast<FAIKBInteractionEntry&>(*Kb->Entry(Type, Index));
    }

    AAIController* AI = nullptr;
    UAIKnowledgeBase* Kb = nullptr;
    ATestBreaker* Thing = nullptr;
    std::unique_ptr<FAIKBCCBEntry> Breaker;
};

TEST_F(StateInterestTest, StampsGiveTheShareOfRecentStates)
{
    // Fresh choices: only the current state is recent.
    EXPECT_FLOAT_EQ(LatestStamp(*Breaker), 0.1f);
    EXPECT_FLOAT_EQ(RecentShare(*Breaker, {On}), 1.0f);
    EXPECT_FLOAT_EQ(RecentShare(*Breaker, {Off}), 0.0f);

    Breaker->InitChoices(3, 0);
    Breaker->StateStamps = {{0, -10.0f}, {1, 10.0f}, {2, -10.0f}};
    EXPECT_FLOAT_EQ(LatestStamp(*Breaker), 10.0f);
    EXPECT_FLOAT_EQ(RecentShare(*Breaker, {1}), 1.0f);
    // Without the pawn's decay curve the age weighs nothing: interest 0.5.
    EXPECT_FLOAT_EQ(AgeWeight(*Breaker), 0.0f);
    EXPECT_FLOAT_EQ(StateInterest(*Breaker, 1), 0.5f);

    StampStates(*Breaker, 2, -1.0f); // now
    EXPECT_FLOAT_EQ(Breaker->StateStamps[2].Stamp, 30.0f);
    EXPECT_FLOAT_EQ(Breaker->StateStamps[0].Stamp, -30.0f);
}

TEST_F(StateInterestTest, NotingAStateMarksUseAndStampsOnlyWithDeviceMemory)
{
    Breaker->LastUseTime = 3.0f;
    NoteDeviceState(*Breaker, 0x100, Off); // low byte 0: not in use
    EXPECT_FLOAT_EQ(Breaker->LastUseTime, 3.0f);
    NoteDeviceState(*Breaker, 0x101, Off);
    EXPECT_FLOAT_EQ(Breaker->LastUseTime, 30.0f);

    // The stamps that change are those of the thing's entries in the knowledge.
    const int32_t Type = KnowledgeTypeOfActor(Thing, *Kb);
    auto Known = std::make_unique<FAIKBCCBEntry>(Kb);
    Known->Object = Thing;
    Known->InitChoices(6, On);
    FAIKBCCBEntry& Stamped = *Known;
    Kb->Rows[size_t(Type)].push_back(std::move(Known));
    AI->AIOptions &= ~0x2u;
    NoteDeviceState(*Breaker, 1, Off);
    EXPECT_FLOAT_EQ(Stamped.StateStamps[Off].Stamp, -0.1f);
    AI->AIOptions |= 0x2u;
    NoteDeviceState(*Breaker, 1, Off);
    EXPECT_FLOAT_EQ(Stamped.StateStamps[Off].Stamp, 30.0f);
    EXPECT_FLOAT_EQ(Stamped.StateStamps[On].Stamp, -30.0f);

    // Usable again more than 5 s after it was last perceived.
    Breaker->Usable = 0;
    Breaker->LastPerceivedTime = 20.0f;
    Breaker->Age(25.0f, 20.0f);
    EXPECT_EQ(Breaker->Usable, 0);
    Breaker->Age(25.5f, 20.0f);
    EXPECT_EQ(Breaker->Usable, 1);
}

TEST_F(StateInterestTest, InterestInAStateReachesTheInteractionsThatLeadThere)
{
    FAIKBInteractionEntry& SwitchOff = Interaction(7);
    FAIKBInteractionEntry& Unstick = Interaction(9);
    const auto Leading = CollectLeadingActions(*Breaker, {FName(u"sCCB_OFF")});
    ASSERT_EQ(Leading.size(), 2u);
    EXPECT_EQ(Leading[0].Value, 7);
    EXPECT_EQ(Leading[1].Value, 9); // through the plain transition from HACKED
    EXPECT_EQ(Leading[1].Sources, std::vector<FName>{FName(u"sCCB_STICKED_ON")});

    // Wanting it off: weight 1 x (1 - 0.5), scaled by the source's interest 0.5.
    Breaker->TargetStates = {Off};
    SpreadInterest(*Breaker);
    EXPECT_FLOAT_EQ(SwitchOff.InterestSum, 0.25f);
    EXPECT_EQ(SwitchOff.InterestCount, 1);
    EXPECT_FLOAT_EQ(Unstick.InterestSum, 0.25f);
    EXPECT_EQ(SwitchOff.Updated, 1);
    UpdateInterestAverage(SwitchOff);
    EXPECT_FLOAT_EQ(SwitchOff.InterestAverage, 0.25f);

    // An amount that scales below 0.01 goes nowhere.
    SpreadFromStateNumber(*Breaker, Off, 0.015f);
    EXPECT_EQ(SwitchOff.InterestCount, 1);

    // From a state whose only way out leads home nothing spreads.
    Breaker->HomeState = FName(u"sCCB_OFF");
    Thing->NativeStateName = FName(u"sCCB_HACKED");
    EXPECT_TRUE(OnlyReturnsHome(*Breaker));
    SpreadInterest(*Breaker);
    EXPECT_EQ(SwitchOff.InterestCount, 1);
    Thing->NativeStateName = FName(u"sCCB_ON");
    EXPECT_TRUE(OnlyReturnsHome(*Breaker));
    Breaker->HomeState = FName(u"sCCB_ON");
    EXPECT_FALSE(OnlyReturnsHome(*Breaker));
}

TEST_F(StateInterestTest, ACycleOfPlainTransitionsEndsTheWalk)
{
    ATestBreaker::Link(FName(u"sCCB_OFF"), 2, -1, FName(u"sCCB_HACKED"));
    const auto Leading = CollectLeadingActions(*Breaker, {FName(u"sCCB_OFF")});
    EXPECT_FALSE(Leading.empty());
}
} // namespace
