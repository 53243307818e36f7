/*
 * Answers planning questions about an interest point from its class tables, without running it.
 * Predecessor queries take a state's sources from the predecessor index and then read the events
 * of each source with CollectTransitions, while the action queries go from registry entries to
 * send lists. ExcludedStates on the point is the shared state: ExcludeUnreachableStates grows it,
 * and CollectPredecessorStates and IsSendKeyFiredByStates skip the states it holds. Their answers,
 * and those of the functions built on them, therefore change once the exclusion has run.
 */
#include "game/actors/InterestPlanning.h"

#include "game/actors/InterestMachine.h"

namespace
{
// A class without a table reads as an empty one, so the callers loop without a null check. The
// static outlives the returned reference.
const FTransitionTable& TransitionsOf(const AInterestPoint* Point)
{
    static const FTransitionTable Empty;
    const FTransitionTable* Table = const_cast<AInterestPoint*>(Point)->GetTransitionTable();
    return Table ? *Table : Empty;
}

const FRegistryTable& RegistryOf(const AInterestPoint* Point)
{
    static const FRegistryTable Empty;
    const FRegistryTable* Table = const_cast<AInterestPoint*>(Point)->GetRegistryTable();
    return Table ? *Table : Empty;
}

// Null stands both for a class without an index and for a state without an entry; callers treat
// either as no way in.
const FPredecessorEntry* PredecessorsOf(const AInterestPoint* Point, FName State)
{
    const FPredecessorIndex* Index = const_cast<AInterestPoint*>(Point)->GetPredecessorIndex();
    return Index ? InterestTables::FindPredecessorEntry(*Index, State) : nullptr;
}

// The IA_SendEvents actions of a list, appended.
void AppendSendActions(const TArray<FInterestAction>& Actions, TArray<FInterestAction>& Out)
{
    for (const FInterestAction& Action : Actions)
        if (Action.Kind == IA_SendEvents)
            Out.AddItem(Action);
}
} // namespace

// Out may already hold events: equal ones merge, so several calls can pool into one list.
bool CollectTransitions(const FTransitionTable& Table, TArray<FInterestEvent>& Out, FName From, FName To)
{
    const FInterestStateEntry* Entry = InterestTables::FindStateEntry(Table, From);
    if (!Entry)
        return false;
    bool bSelected = false;
    for (const FInterestTransition& Transition : Entry->Transitions)
    {
        // An untargeted transition has target None, which differs from a named From, so the open
        // form takes it and drops only self transitions. From A with targets A, B and None, To
        // None takes B and None, while To B takes B alone.
        const bool bTake = To.IsNone() ? Transition.Target != From : Transition.Target == To;
        if (!bTake)
            continue;
        // Set before the unique add, so the result is true even when the event was already in Out.
        bSelected = true;
        Out.AddUniqueItem(FInterestEvent{Transition.Kind, Transition.Value});
    }
    return bSelected;
}

// The number of items appended counts ways in, not states: a source with two different events into
// State appears twice. GatherStateEvents relies on this when it tests for a single way in.
bool CollectPredecessorStates(const AInterestPoint* Point, FName State, TArray<FName>& Out)
{
    const FPredecessorEntry* Entry = PredecessorsOf(Point, State);
    if (!Entry)
        return false;
    bool bAppended = false;
    for (FName Source : Entry->Sources)
    {
        // A self loop is no way into a state that has not been entered yet.
        if (Source == State || Point->ExcludedStates.ContainsItem(Source))
            continue;
        // A fresh list for each source; a shared one would count the events of earlier sources
        // again for later ones.
        TArray<FInterestEvent> Events;
        CollectTransitions(TransitionsOf(Point), Events, Source, State);
        for (const FInterestEvent& Event : Events)
            if (Event.Kind != IE_Done)
            {
                Out.AddItem(Source);
                bAppended = true;
            }
    }
    return bAppended;
}

// Unlike CollectPredecessorStates this keeps excluded sources, so a caller that cares has to
// filter them, as ExcludeUnreachableStates does.
void ListIncomingTransitions(const AInterestPoint* Point, FName State, TArray<FInterestStateEntry>& Out)
{
    const FPredecessorEntry* Entry = PredecessorsOf(Point, State);
    if (!Entry)
        return;
    for (FName Source : Entry->Sources)
    {
        if (Source == State)
            continue;
        TArray<FInterestEvent> Events;
        CollectTransitions(TransitionsOf(Point), Events, Source, State);
        for (const FInterestEvent& Event : Events)
        {
            if (Event.Kind == IE_Done)
                continue;
            FInterestStateEntry Incoming;
            Incoming.State = Source;
            Incoming.Transitions.AddItem(FInterestTransition{Event.Kind, Event.Value, State});
            Out.AddItem(std::move(Incoming));
        }
    }
}

// Walks the whole table rather than one entry per state, so earlier entries of a repeated state
// count too. An untargeted match adds None, once at most.
void CollectTargetsOfEvent(const AInterestPoint* Point, TArray<FName>& Out, int32_t Kind, int32_t Value)
{
    for (const FInterestStateEntry& Entry : TransitionsOf(Point))
        for (const FInterestTransition& Transition : Entry.Transitions)
            if (Transition.Kind == Kind && Transition.Value == Value)
                Out.AddUniqueItem(Transition.Target);
}

// The first registry entry that holds the action wins, and within an entry the enter list is
// looked at before the leave list. A state with the action in both therefore reports bIsEnter 1.
void FindStateOfAction(const AInterestPoint* Point, int32_t Kind, int32_t Value, FName& OutState, int32_t& bIsEnter)
{
    const FInterestAction Wanted{Kind, Value};
    for (const FRegistryEntry& Entry : RegistryOf(Point))
    {
        if (Entry.EnterActions.ContainsItem(Wanted))
        {
            OutState = Entry.State;
            bIsEnter = 1;
            return;
        }
        if (Entry.LeaveActions.ContainsItem(Wanted))
        {
            OutState = Entry.State;
            bIsEnter = 0;
            return;
        }
    }
}

// A link counts only when its list exists and holds something; a link to an empty list is the same
// as no link.
bool HasBoundReceiveList(const AInterestPoint* Point)
{
    for (const FInterestReceiveLink& Link : Point->ReceiveLinks)
        if (Link.List && Link.List->Num() > 0)
            return true;
    return false;
}

bool HasBoundSendList(const AInterestPoint* Point)
{
    for (const FInterestSendLink& Link : Point->SendLinks)
        if (Link.List && Link.List->Num() > 0)
            return true;
    return false;
}

// True when nothing leads from the current state to anywhere but iServerState. That includes a
// state without transitions or without an entry, and a class without a table. An untargeted
// transition gives false unless iServerState is None.
bool IsStateTerminal(const AInterestPoint* Point)
{
    const FName Current = Point->GetCurrentStateName();
    for (const FInterestStateEntry& Entry : TransitionsOf(Point))
    {
        if (Entry.State != Current)
            continue;
        for (const FInterestTransition& Transition : Entry.Transitions)
            if (Transition.Target != Point->iServerState)
                return false;
    }
    return true;
}

// Compares values only, not action kinds. Key 260 is looked for as 4, and -1 as 255.
bool IsSendKeyFiredByStates(const AInterestPoint* Point, int32_t Key)
{
    // Action values are bytes where the classes store them.
    const int32_t Wanted = Key & 0xFF;
    for (const FRegistryEntry& Entry : RegistryOf(Point))
    {
        bool bFires = false;
        for (const FInterestAction& Action : Entry.EnterActions)
            bFires = bFires || Action.Value == Wanted;
        for (const FInterestAction& Action : Entry.LeaveActions)
            bFires = bFires || Action.Value == Wanted;
        // An excluded state is never entered or left in the plan, so its actions do not count as
        // firing the key.
        if (bFires && !Point->ExcludedStates.ContainsItem(Entry.State))
            return true;
    }
    return false;
}

// Matches by the address of the list, not its contents; the first link that shares it gives the
// key, and -1 means none does.
int32_t FindSendKeyOfList(const AInterestPoint* Point, const TArray<FTimedEvent>* List)
{
    for (const FInterestSendLink& Link : Point->SendLinks)
        if (Link.List == List)
            return Link.Key;
    return -1;
}

// Enabling works as a switch: an empty one collects nothing, and its values are not read.
void CollectUnfiredSendKeys(TArray<int32_t>& Out, const AInterestPoint* Point, const TArray<int32_t>& Enabling)
{
    if (Enabling.Num() == 0)
        return;
    const TArray<int32_t>* Keys = const_cast<AInterestPoint*>(Point)->GetSendKeys();
    if (!Keys)
        return;
    for (int32_t Key : *Keys)
    {
        TArray<FTimedEvent> List;
        if (GetSendList(Point, Key, List) && List.Num() > 0 && !IsSendKeyFiredByStates(Point, Key))
            Out.AddItem(Key);
    }
}

// Pools the events into the given states first and expands them afterwards, so an event that leads
// into two of the states is expanded once. A name can still repeat in OutEvents when two receive
// lists hold it.
void EventsReachingStates(const TArray<FName>& States, const AInterestPoint* Point, TArray<FName>& OutEvents,
                          TArray<int32_t>& OutCustomIds)
{
    TArray<FInterestEvent> Events;
    for (FName State : States)
    {
        TArray<FName> Sources;
        CollectPredecessorStates(Point, State, Sources);
        // Sources names a source once per event, but the unique add in CollectTransitions makes
        // the repeats harmless. Done events can get in here and are dropped by the kind tests
        // below.
        for (FName Source : Sources)
            CollectTransitions(TransitionsOf(Point), Events, Source, State);
    }
    for (const FInterestEvent& Event : Events)
    {
        if (Event.Kind == IE_SMS)
        {
            TArray<FName> Names;
            GetReceiveList(Point, Event.Value, Names);
            for (FName Name : Names)
                OutEvents.AddItem(Name);
        }
        else if (Event.Kind == IE_Custom)
            OutCustomIds.AddItem(Event.Value);
    }
}

// OutLists gets the events of the targets' enter actions at position 0 and, with a single way in,
// those of the predecessor's leave and enter actions at 1 and 2. OutEvents gets one flat list: the
// targets' leave actions, then the enter and leave actions of Others.
void GatherStateEvents(const AInterestPoint* Point, const TArray<FName>& Targets, const TArray<FName>& Others,
                       TArray<TArray<FTimedEvent>>& OutLists, TArray<FTimedEvent>& OutEvents)
{
    const FRegistryTable& Registry = RegistryOf(Point);
    TArray<TArray<FInterestAction>> Lists;
    TArray<FInterestAction> Working;
    for (FName Target : Targets)
    {
        const FRegistryEntry* Entry = InterestTables::FindRegistryEntry(Registry, Target);
        // Made even when the target has no registry entry, so that position 0 always belongs to
        // the enter actions, before any predecessor list is added.
        if (Lists.Num() == 0)
            Lists.AddZeroed();
        if (!Entry)
            continue;
        for (const FInterestAction& Action : Entry->EnterActions)
            Lists[0].AddItem(Action);
        for (const FInterestAction& Action : Entry->LeaveActions)
            Working.AddItem(Action);
    }
    TArray<FName> Predecessors;
    for (FName Target : Targets)
        CollectPredecessorStates(Point, Target, Predecessors);
    // Counts pairs of source and event over all targets. One source with two events into a target
    // gives 2 and adds no predecessor lists.
    if (Predecessors.Num() == 1)
    {
        const FRegistryEntry* Entry = InterestTables::FindRegistryEntry(Registry, Predecessors[0]);
        TArray<FInterestAction> Leave, Enter;
        if (Entry)
        {
            AppendSendActions(Entry->LeaveActions, Leave);
            AppendSendActions(Entry->EnterActions, Enter);
        }
        // Both are added even when empty, which keeps leave at 1 and enter at 2.
        Lists.AddItem(std::move(Leave));
        Lists.AddItem(std::move(Enter));
    }
    bool bAnyEvent = false;
    for (const TArray<FInterestAction>& Actions : Lists)
    {
        TArray<FTimedEvent> Events;
        for (const FInterestAction& Action : Actions)
        {
            // The targets' actions were copied whatever their kind, so the filter is needed here;
            // only the predecessor lists come filtered.
            if (Action.Kind != IA_SendEvents)
                continue;
            TArray<FTimedEvent> SendList;
            GetSendList(Point, Action.Value, SendList);
            for (const FTimedEvent& Event : SendList)
                Events.AddItem(Event);
        }
        bAnyEvent = bAnyEvent || Events.Num() > 0;
        OutLists.AddItem(std::move(Events));
    }
    // Lists without a single event are dropped together, so positions mean something only when
    // OutLists is not empty.
    if (!bAnyEvent)
        OutLists.Empty();
    for (FName Other : Others)
        if (const FRegistryEntry* Entry = InterestTables::FindRegistryEntry(Registry, Other))
        {
            AppendSendActions(Entry->EnterActions, Working);
            AppendSendActions(Entry->LeaveActions, Working);
        }
    for (const FInterestAction& Action : Working)
    {
        if (Action.Kind != IA_SendEvents)
            continue;
        TArray<FTimedEvent> SendList;
        GetSendList(Point, Action.Value, SendList);
        for (const FTimedEvent& Event : SendList)
            OutEvents.AddItem(Event);
    }
}

// Removes states until nothing changes. With A leading to B and B to C, and no way into A, the
// table order C, B, A excludes A in the first pass, B in the second and C in the third; a fourth
// finds nothing to do. Two states that lead into each other by usable events keep each other in.
void ExcludeUnreachableStates(AInterestPoint* Point)
{
    TArray<int32_t> Unbound;
    if (const TArray<int32_t>* Ids = Point->GetSMSIds())
        for (int32_t Id : *Ids)
        {
            TArray<FName> List;
            // An id without names in its receive list can never be triggered, so transitions on it
            // are no way in.
            if (!GetReceiveList(Point, Id, List) || List.Num() == 0)
                Unbound.AddUniqueItem(Id);
        }
    const FTransitionTable& Table = TransitionsOf(Point);
    // Excluding a state can take away the last way into another, hence the repeat. It ends because
    // each further pass needs a newly excluded state and the table is finite.
    for (bool bChanged = true; bChanged;)
    {
        bChanged = false;
        for (const FInterestStateEntry& Entry : Table)
        {
            // Also keeps a state from being added twice.
            if (Point->ExcludedStates.ContainsItem(Entry.State))
                continue;
            TArray<FInterestStateEntry> Incoming;
            ListIncomingTransitions(Point, Entry.State, Incoming);
            bool bReachable = false;
            for (const FInterestStateEntry& Way : Incoming)
            {
                if (Way.State == Entry.State || Point->ExcludedStates.ContainsItem(Way.State))
                    continue;
                for (const FInterestTransition& Transition : Way.Transitions)
                {
                    // An SMS transition fails only when its id was found unbound above; an id the
                    // class does not list counts as usable. Other kinds count unless they are done
                    // events.
                    const bool bUsable = Transition.Kind == IE_SMS ? !Unbound.ContainsItem(Transition.Value)
                                                                   : Transition.Kind != IE_Done;
                    bReachable = bReachable || bUsable;
                }
                if (bReachable)
                    break;
            }
            if (!bReachable)
            {
                // Takes effect at once: entries later in this same pass already see the state as
                // excluded.
                Point->ExcludedStates.AddItem(Entry.State);
                bChanged = true;
            }
        }
    }
}
