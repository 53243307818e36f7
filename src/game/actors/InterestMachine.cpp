/*
 * Builds and runs a table-driven state machine for interest points. The tables are filled in a
 * fixed order: state entries first, then their untargeted transitions, then the wiring that gives
 * those a target. At run time an event enters through the rules object, picks a target from the
 * current state's transitions, changes the state and runs the leave and enter actions, which may
 * schedule the events of a bound send list. Link keys must be added before lists are bound,
 * because binding only fills entries that exist.
 */
#include "game/actors/InterestMachine.h"

#include "game/actors/InterestTableIndex.h"

namespace InterestTables
{
const FInterestStateEntry* FindStateEntry(const FTransitionTable& Table, FName State)
{
    for (int32_t Index = Table.Num() - 1; Index >= 0; --Index)
        if (Table[Index].State == State)
            return &Table[Index];
    return nullptr;
}

const FRegistryEntry* FindRegistryEntry(const FRegistryTable& Table, FName State)
{
    for (const FRegistryEntry& Entry : Table)
        if (Entry.State == State)
            return &Entry;
    return nullptr;
}

const FPredecessorEntry* FindPredecessorEntry(const FPredecessorIndex& Index, FName State)
{
    for (const FPredecessorEntry& Entry : Index)
        if (Entry.State == State)
            return &Entry;
    return nullptr;
}

void AddInteractionTableEntry(FTransitionTable& Table, FName State)
{
    if (FindStateEntry(Table, State))
        return;
    FInterestStateEntry Entry;
    Entry.State = State;
    Table.AddItem(std::move(Entry));
}

void AddUniqueInt(int32_t Value, TArray<int32_t>& List)
{
    List.AddUniqueItem(Value);
}

namespace
{
void AppendUntargeted(TArray<FInterestTransition>& Transitions, int32_t Kind, const TArray<int32_t>& Values)
{
    for (int32_t Value : Values)
        Transitions.AddItem(FInterestTransition{Kind, Value, FName()});
}

FRegistryEntry& FindOrAddRegistryEntry(FRegistryTable& Table, FName State)
{
    for (FRegistryEntry& Entry : Table)
        if (Entry.State == State)
            return Entry;
    FRegistryEntry Entry;
    Entry.State = State;
    // AddItem returns the new index. The reference points into the table, so callers use it at
    // once, before another entry is added.
    return Table[Table.AddItem(std::move(Entry))];
}
} // namespace

void FillInteractionActionLists(FTransitionTable& Table, const TArray<int32_t>& CustomIds,
                                const TArray<int32_t>& SMSIds, const TArray<int32_t>& DamageIds,
                                const TArray<int32_t>& ProximityIds, const TArray<int32_t>& ExtraIds,
                                const TArray<int32_t>& ObstructionIds, bool bWithTimer)
{
    // Only states already in the table receive transitions, and a second call would append a
    // second set. With SMS ids 5 and 7, custom id 9 and the timer, each state gets five: SMS 5,
    // SMS 7, custom 9, done, timer.
    for (FInterestStateEntry& Entry : Table)
    {
        TArray<FInterestTransition>& Transitions = Entry.Transitions;
        AppendUntargeted(Transitions, IE_SMS, SMSIds);
        if (CustomIds.Num())
        {
            AppendUntargeted(Transitions, IE_Custom, CustomIds);
            // One done transition serves all custom ids; a state without custom ids gets none.
            Transitions.AddItem(FInterestTransition{IE_Done, InterestUnwiredValue, FName()});
        }
        AppendUntargeted(Transitions, IE_Damage, DamageIds);
        AppendUntargeted(Transitions, IE_Proximity, ProximityIds);
        AppendUntargeted(Transitions, IE_Extra, ExtraIds);
        AppendUntargeted(Transitions, IE_Obstruction, ObstructionIds);
        if (bWithTimer)
            Transitions.AddItem(FInterestTransition{IE_Timer, InterestUnwiredValue, FName()});
        // Exact size: the tables live for the process.
        TArray<FInterestTransition> Exact(Transitions);
        Transitions = std::move(Exact);
    }
}

int32_t AddObjectInteraction(FTransitionTable& Table, FPredecessorIndex& Predecessors, FName From, int32_t Kind,
                             int32_t Value, FName To)
{
    FInterestStateEntry* Entry = const_cast<FInterestStateEntry*>(FindStateEntry(Table, From));
    if (Entry)
    {
        // Timer and done transitions are matched by kind alone and take the value.
        const bool bByKind = Kind == IE_Timer || Kind == IE_Done;
        // Wiring fills the first matching transition and adds none. Damage with value 3 matches
        // only damage 3, while a timer wired with value 2 matches the timer whatever it holds and
        // stores 2. Wiring the same event again replaces the target.
        for (FInterestTransition& Transition : Entry->Transitions)
        {
            if (Transition.Kind != Kind || (!bByKind && Transition.Value != Value))
                continue;
            if (bByKind)
                Transition.Value = Value;
            Transition.Target = To;
            break;
        }
    }
    FPredecessorEntry* Predecessor = const_cast<FPredecessorEntry*>(FindPredecessorEntry(Predecessors, To));
    if (!Predecessor)
    {
        FPredecessorEntry Added;
        Added.State = To;
        Predecessor = &Predecessors[Predecessors.AddItem(std::move(Added))];
    }
    // Each source is kept once. Wiring A to C gives 0, B to C gives 1, and A to C again gives 0.
    const int32_t Found = Predecessor->Sources.FindItemIndex(From);
    return Found != INDEX_NONE ? Found : Predecessor->Sources.AddItem(From);
}

void AddFirstPair(FRegistryTable& Table, FName State, int32_t Kind, int32_t Value)
{
    FindOrAddRegistryEntry(Table, State).EnterActions.AddItem(FInterestAction{Kind, Value});
}

void AddSecondPair(FRegistryTable& Table, FName State, int32_t Kind, int32_t Value)
{
    FindOrAddRegistryEntry(Table, State).LeaveActions.AddItem(FInterestAction{Kind, Value});
}
} // namespace InterestTables

void RunInterestActions(AInterestPoint* Point, const TArray<FInterestAction>& Actions)
{
    for (const FInterestAction& Action : Actions)
    {
        if (Action.Kind == IA_SendEvents)
        {
            TArray<FTimedEvent> Events;
            // An absent key skips just this action. A key with no list bound yields an empty
            // array, so nothing is scheduled.
            if (!GetSendList(Point, Action.Value, Events))
                continue;
            for (const FTimedEvent& Event : Events)
                AActor::ScheduleDelayedEvent(Point->GetScheduledEventCounter(), Point, Event, Action.Value);
        }
        else if (Action.Kind == IA_SetTimer)
        {
            // The action's value is a switch, not a time: nonzero takes the rate from the point's
            // own TimerDelay, zero sets it to 0. Resetting the counter keeps time already counted
            // from shortening the new delay.
            Point->TimerRate = Action.Value ? Point->TimerDelay : 0.0f;
            Point->ActorFlags2 &= ~AF2_TimerLoop;
            Point->TimerCounter = 0.0f;
        }
    }
}

bool ApplyFirstPairs(const FRegistryTable& Table, AInterestPoint* Point, FName State)
{
    const FRegistryEntry* Entry = InterestTables::FindRegistryEntry(Table, State);
    if (!Entry)
        return false;
    RunInterestActions(Point, Entry->EnterActions);
    return true;
}

bool ApplySecondPairs(const FRegistryTable& Table, AInterestPoint* Point, FName State)
{
    const FRegistryEntry* Entry = InterestTables::FindRegistryEntry(Table, State);
    if (!Entry)
        return false;
    RunInterestActions(Point, Entry->LeaveActions);
    return true;
}

void DispatchInterestEvent(AInterestPoint* Point, const FTransitionTable& Table, const FRegistryTable& Registry,
                           int32_t Kind, int32_t Value)
{
    if (!Point)
        return;
    // Taken before the state change, since the leave actions are looked up by the old name
    // afterwards.
    const FName From = Point->GetCurrentStateName();
    // An untargeted match is found too, and, like one to the current state, does nothing.
    const FName To = InterestTables::FindTransitionTarget(Table, From, Kind, Value);
    if (To.IsNone() || To == From)
        return;
    // The change is requested before either action list runs, so leave actions must not rely on
    // the point still being in From.
    Point->ChangeServerState(To, FName());
    ApplySecondPairs(Registry, Point, From);
    ApplyFirstPairs(Registry, Point, To);
}

void AddLinkKeys(AInterestPoint* Point, const TArray<int32_t>& ReceiveKeys, const TArray<int32_t>& SendKeys)
{
    // A key starts with a null list, which the getters report as found but empty.
    for (int32_t Key : ReceiveKeys)
        Point->ReceiveLinks.AddItem(FInterestReceiveLink{Key, nullptr});
    for (int32_t Key : SendKeys)
        Point->SendLinks.AddItem(FInterestSendLink{Key, nullptr});
}

void BindReceiveList(AInterestPoint* Point, const TArray<FName>* List, int32_t Key)
{
    for (FInterestReceiveLink& Link : Point->ReceiveLinks)
        if (Link.Key == Key)
        {
            // The pointer is stored, not a copy, so the list must outlive its use by the point.
            Link.List = List;
            if (List && Point->msNetwork.Role == ROLE_Authority)
                AActor::AddNamedEventListeners(*List, Point, Key);
            return;
        }
}

void BindSendList(AInterestPoint* Point, const TArray<FTimedEvent>* List, int32_t Key)
{
    for (FInterestSendLink& Link : Point->SendLinks)
        if (Link.Key == Key)
        {
            Link.List = List;
            if (List && Point->msNetwork.Role == ROLE_Authority)
            {
                // Registration takes the names alone; the full timed events are read from the
                // bound list when a send action runs.
                TArray<FName> Names;
                for (const FTimedEvent& Event : *List)
                    Names.AddItem(Event.Event);
                AActor::AddNamedEventEntries(Names, Point, Key);
            }
            return;
        }
}

bool GetSendList(const AInterestPoint* Point, int32_t Key, TArray<FTimedEvent>& Out)
{
    for (const FInterestSendLink& Link : Point->SendLinks)
        if (Link.Key == Key)
        {
            Out = Link.List ? *Link.List : TArray<FTimedEvent>();
            return true;
        }
    return false;
}

bool GetReceiveList(const AInterestPoint* Point, int32_t Key, TArray<FName>& Out)
{
    bool bFound = false;
    for (const FInterestReceiveLink& Link : Point->ReceiveLinks)
        if (Link.Key == Key)
        {
            Out = Link.List ? *Link.List : TArray<FName>();
            bFound = true;
        }
    return bFound;
}

int32_t NextInteractionStep(AInterestPoint* Point, AActor* User, int32_t Type)
{
    // The first call claims the point and starts at step 0; later calls advance the step and leave
    // the stored user and type alone. User must not be null, or the next call would start over.
    // With the list 12, 7 successive calls return 12, 7, then InteractionAction_None from there
    // on.
    if (!Point->InteractionUser)
    {
        Point->SetUsedBySomeone(true);
        Point->InteractionUser = User;
        Point->InteractionType = uint8_t(Type);
        Point->InteractionStep = 0;
    }
    else
        ++Point->InteractionStep;
    if (Type == InteractionType_Fixed)
        return Point->InteractionStep == 0 ? InteractionAction_FixedFirst : InteractionAction_None;
    const TArray<uint8_t>* List = Point->CurrentActionList;
    if (List && Point->InteractionStep >= 0 && Point->InteractionStep < List->Num())
        return (*List)[Point->InteractionStep];
    return InteractionAction_None;
}

void CollectUsableActions(const AInterestPoint* Point, const TArray<uint8_t>& PawnActions, TArray<int32_t>& Out)
{
    // The order is the point's, not the pawn's, and Out is appended to without being cleared.
    // Available 4, 9, 2 against pawn actions 2, 4 adds 4, then 2.
    for (uint8_t Action : Point->AvailableActions)
        if (PawnActions.ContainsItem(Action))
            Out.AddItem(Action);
}

void SetActionEnabled(bool bEnable, AInterestPoint* Point, uint8_t Action)
{
    if (bEnable)
        Point->EnabledActions.AddUniqueItem(Action);
    else
    {
        // Enabling adds an action at most once, so removing one entry is enough. Disabling an
        // action that is not enabled changes nothing.
        const int32_t Index = Point->EnabledActions.FindItemIndex(Action);
        if (Index != INDEX_NONE)
            Point->EnabledActions.Remove(Index);
    }
}

bool IsActionEnabled(const AInterestPoint* Point, uint8_t Action)
{
    return Point->EnabledActions.ContainsItem(Action);
}

namespace
{
class FInterestMachineRules final : public FInterestPointRules
{
public:
    void DispatchClassEvent(AInterestPoint* Point, int32_t Kind, int32_t Value) override
    {
        const FTransitionTable* Table = Point->GetTransitionTable();
        const FRegistryTable* Registry = Point->GetRegistryTable();
        if (!Table || !Registry)
            return;
        DispatchInterestEvent(Point, *Table, *Registry, Kind, Value);
    }
    int32_t NextInteractionStep(AInterestPoint* Point, AActor* User, int32_t Type) override
    {
        // The leading :: is needed: without it the name would find this member and recurse without
        // end.
        return ::NextInteractionStep(Point, User, Type);
    }
};
// Static lifetime keeps the installed pointer valid while the program runs.
FInterestMachineRules GRules;
} // namespace

void InstallInterestPointRules()
{
    GInterestPointRules = &GRules;
}

void RemoveInterestPointRules()
{
    // Clears the pointer only while it still names this object, so rules installed by other code
    // stay in place.
    if (GInterestPointRules == &GRules)
        GInterestPointRules = nullptr;
}
