/*
 * Turns the times at which a device was noted in its states into interest values, and carries the
 * interest in a wanted state back to the interactions that can bring it about. NoteDeviceState
 * writes the stamps; RecentShare and AgeWeight read them and StateInterest combines the two.
 * SpreadInterest starts the walk: SpreadFromState finds the actions leading into a state,
 * ReceiveAt pays an interaction or follows events to listening devices, and SpreadFromUse goes on
 * in the tables of each of those. Amounts shrink along the way, and a branch ends when its amount
 * or depth passes a limit.
 */
#include "ai/knowledge/StateInterest.h"

#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/NamedEvents.h"
#include "engine/actor/ScriptMembers.h"
#include "render_base/curves/Curve.h"

#include <algorithm>
#include <cmath>

namespace
{
// The spreading follows events from device to device and kind-2
// transitions backwards; a thing's tables may loop, so both walks stop at
// this depth.
constexpr int32_t MaxSpreadDepth = 12;
// The bit of the controller's AIOptions without which NoteDeviceState leaves the state stamps
// alone.
constexpr uint32_t AIOption_DeviceMemory = 0x2;

// Null when the entry has no object or its object is no interest point, so callers must test the
// result before reading tables from it.
const AInterestPoint* ThingOf(const FAIKBDeviceEntry& Entry)
{
    return Entry.Object ? Cast<AInterestPoint>(Entry.Object) : nullptr;
}

// An entry without an owner has no clock and reads as time 0.
float NowOf(const FAIKBEntry& Entry)
{
    return Entry.Owner ? Entry.Owner->Now : 0.0f;
}

// The first entry of a state in a table of per-state records.
template <class FTable>
auto FindState(const FTable* Table, FName State) -> decltype(&(*Table)[0])
{
    // Things may lack a table, so a null one is accepted and gives the same answer as a state that
    // is not listed.
    if (!Table)
        return nullptr;
    for (int32_t I = 0; I < Table->Num(); ++I)
        if ((*Table)[I].State == State)
            return &(*Table)[I];
    return nullptr;
}

// The events the thing's action of that id sends; null without a list.
const TArray<FTimedEvent>* TriggerList(const AInterestPoint& Thing, int32_t Id)
{
    // The first link with the id decides. The list it returns may itself be null or empty, which
    // callers check.
    for (int32_t I = 0; I < Thing.SendLinks.Num(); ++I)
        if (Thing.SendLinks[I].Key == Id)
            return Thing.SendLinks[I].List;
    return nullptr;
}

template <class T>
void AddOnce(std::vector<T>& List, const T& Value)
{
    if (std::find(List.begin(), List.end(), Value) == List.end())
        List.push_back(Value);
}

// The distinct (kind, value) actions of a state's transitions that Keep
// admits, in table order.
template <class FKeep>
std::vector<std::pair<int32_t, int32_t>> DistinctActions(const FInterestStateEntry& From, FKeep Keep)
{
    std::vector<std::pair<int32_t, int32_t>> Actions;
    for (int32_t T = 0; T < From.Transitions.Num(); ++T)
        if (Keep(From.Transitions[T]))
            AddOnce(Actions, std::pair<int32_t, int32_t>{From.Transitions[T].Kind, From.Transitions[T].Value});
    return Actions;
}

// Walks the predecessor index from the wanted states to their source states and gathers the
// actions of the transitions between them. Equal (kind, value) pairs are merged within one call,
// with their sources joined. Results of the recursion are appended unmerged, so a pair can occur
// again in the final list.
std::vector<FLeadingAction> LeadingActions(const FAIKBDeviceEntry& Entry, const std::vector<FName>& Names,
                                           int32_t Depth)
{
    std::vector<FLeadingAction> Result;
    const AInterestPoint* Thing = ThingOf(Entry);
    if (!Thing || Depth > MaxSpreadDepth)
        return Result;
    const FTransitionTable* Transitions = Thing->GetTransitionTable();
    std::vector<FLeadingAction> Merged;
    for (const FName& Name : Names)
    {
        const FPredecessorEntry* Into = FindState(Thing->GetPredecessorIndex(), Name);
        if (!Into)
            continue;
        for (int32_t S = 0; S < Into->Sources.Num(); ++S)
        {
            const FName Source = Into->Sources[S];
            // A state listed as its own source is skipped, since staying in it leads nowhere new.
            const FInterestStateEntry* From = Source == Name ? nullptr : FindState(Transitions, Source);
            if (!From)
                continue;
            const auto Actions = DistinctActions(
                *From, [&](const FInterestTransition& T) { return T.Target == Name && T.Kind != 4; });
            for (const auto& Action : Actions)
            {
                auto Found = std::find_if(Merged.begin(), Merged.end(), [&](const FLeadingAction& A) {
                    return A.Kind == Action.first && A.Value == Action.second;
                });
                // The insertion may move the vector's storage, so Found is taken anew from its
                // result before the source is added.
                if (Found == Merged.end())
                    Found = Merged.insert(Merged.end(), FLeadingAction{Action.first, Action.second, {}});
                AddOnce(Found->Sources, Source);
            }
        }
    }
    for (FLeadingAction& Action : Merged)
    {
        // Kind 1 counts only when its action has events to send, for without them there is nobody
        // to pass interest to. Kind 2 is not returned itself: the actions that lead into its
        // source states take its place. Kind 3 is kept as it is, and other kinds are dropped.
        if (Action.Kind == 1)
        {
            const TArray<FTimedEvent>* List = TriggerList(*Thing, Action.Value);
            if (List && List->Num() > 0)
                Result.push_back(std::move(Action));
        }
        else if (Action.Kind == 2)
        {
            std::vector<FLeadingAction> Before = LeadingActions(Entry, Action.Sources, Depth + 1);
            Result.insert(Result.end(), std::make_move_iterator(Before.begin()), std::make_move_iterator(Before.end()));
        }
        else if (Action.Kind == 3)
            Result.push_back(std::move(Action));
    }
    return Result;
}

// Declared ahead because the three spreading functions call one another in a ring.
void SpreadFromState(FAIKBDeviceEntry& Entry, int32_t State, float Amount, int32_t Depth);
void ReceiveAt(FAIKBDeviceEntry& Entry, int32_t Kind, int32_t Value, float Amount, float Scale, int32_t Depth);

// Continues the spreading at a device whose action Id would be triggered. An action found among a
// state's enter actions asks for that state to be reached; one found among its leave actions asks
// for the state to be left.
void SpreadFromUse(FAIKBDeviceEntry& Entry, int32_t Id, float Amount, int32_t Depth)
{
    const AInterestPoint* Thing = ThingOf(Entry);
    if (Amount < AIMinInterest || !Thing || Depth > MaxSpreadDepth)
        return;
    const FRegistryTable* Actions = Thing->GetRegistryTable();
    if (!Actions)
        return;
    const FInterestAction Wanted{1, Id};
    const FRegistryEntry* Hit = nullptr;
    bool Direct = false;
    // The first matching record ends the search, and within a record the enter actions are tried
    // before the leave actions.
    for (int32_t I = 0; I < Actions->Num() && !Hit; ++I)
    {
        const FRegistryEntry& Record = (*Actions)[I];
        if (Record.EnterActions.FindItemIndex(Wanted) != -1)
            Hit = &Record, Direct = true;
        else if (Record.LeaveActions.FindItemIndex(Wanted) != -1)
            Hit = &Record;
    }
    if (!Hit)
        return;
    const int32_t State = Entry.StateFromName(Hit->State);
    const float Interest = StateInterest(Entry, State);
    if (Direct)
    {
        std::vector<FName> Names;
        Entry.ListStateNames(State, Names);
        // The more interest the state already has, the less is passed on: with Amount 0.8,
        // interest 0.9 and one name, 0.08 goes on, while two names give 0.44. The test for names
        // also keeps the division from meeting a zero.
        if (!Names.empty())
            SpreadFromState(Entry, State, (1.0f - Interest / float(Names.size())) * Amount, Depth + 1);
        return;
    }
    const FInterestStateEntry* From = FindState(Thing->GetTransitionTable(), Hit->State);
    if (!From)
        return;
    // Leaving needs the device to be in the state first, so the actions out of it receive the
    // amount scaled by the interest in that state. Transitions back into the same state do not
    // leave it and are skipped.
    const FName Own = Hit->State;
    for (const auto& Action : DistinctActions(*From, [&](const FInterestTransition& T) { return T.Target != Own; }))
        ReceiveAt(Entry, Action.first, Action.second, Amount, Interest, Depth + 1);
}

// Delivers Amount x Scale to what can carry out an action. There is no depth test here;
// SpreadFromUse makes it on the next hop. A hop from device to device costs two levels, so a walk
// begun by SpreadFromState at depth 0 passes through at most six further devices, at depths 1 to
// 11.
void ReceiveAt(FAIKBDeviceEntry& Entry, int32_t Kind, int32_t Value, float Amount, float Scale, int32_t Depth)
{
    const float Share = Amount * Scale;
    if (Share < AIMinInterest || !Entry.Owner)
        return;
    if (Kind == 3)
    {
        FAIKBEntry* Found = nullptr;
        if (FindEntryOfActorWithValue(Entry.Object, *Entry.Owner, Value, Found))
            if (auto* Interaction = dynamic_cast<FAIKBInteractionEntry*>(Found))
            {
                // Sum and count grow together, so that UpdateInterestAverage can divide them
                // later.
                Interaction->InterestSum += Share;
                Interaction->InterestCount += 1;
            }
        return;
    }
    const AInterestPoint* Thing = ThingOf(Entry);
    if (Kind != 1 || !Thing)
        return;
    const TArray<FTimedEvent>* Events = TriggerList(*Thing, Value);
    if (!Events)
        return;
    // A listener's value is an action of the listening device: its own entry
    // follows it through its own tables.
    for (int32_t E = 0; E < Events->Num(); ++E)
    {
        TArray<FNamedEventEntry> Listeners;
        GetNamedEventEntries().Collect((*Events)[E].Event, Listeners);
        for (int32_t L = 0; L < Listeners.Num(); ++L)
        {
            std::vector<FAIKBEntry*> Entries;
            CollectEntriesOfActor(*Entry.Owner, Entries, Listeners[L].Actor);
            for (FAIKBEntry* Other : Entries)
                if (auto* Device = dynamic_cast<FAIKBDeviceEntry*>(Other))
                {
                    SpreadFromUse(*Device, Listeners[L].Value, Share, Depth + 1);
                    // One device entry per listener is enough; going on would feed the same
                    // thing's tables again for each further entry.
                    break;
                }
        }
    }
}

// Passes the amount to the actions leading into the state. Of an action's source states the one
// with the highest interest sets the scale: sources at 0.2 and 0.7 with Amount 0.5 give a share of
// 0.35.
void SpreadFromState(FAIKBDeviceEntry& Entry, int32_t State, float Amount, int32_t Depth)
{
    if (Amount < AIMinInterest || Depth > MaxSpreadDepth)
        return;
    std::vector<FName> Names;
    Entry.ListStateNames(State, Names);
    for (const FLeadingAction& Action : LeadingActions(Entry, Names, 0))
    {
        if (Action.Sources.empty())
            continue;
        float Most = 0.0f;
        for (const FName& Source : Action.Sources)
            Most = std::max(Most, StateInterest(Entry, Entry.StateFromName(Source)));
        if (Most > 0.0f)
            ReceiveAt(Entry, Action.Kind, Action.Value, Amount, Most, Depth);
    }
}
} // namespace

// With states 0, 1 and 2, stamping state 1 at time 40 leaves -40, 40, -40. A state number without
// a stamp of its own makes them all negative, and RecentShare then gives 0 for each state.
void StampStates(FAIKBDeviceEntry& Entry, int32_t State, float Time)
{
    if (Time < 0.0f)
        Time = NowOf(Entry);
    for (FStateStamp& Stamp : Entry.StateStamps)
        Stamp.Stamp = Stamp.State == State ? Time : -Time;
}

float LatestStamp(const FAIKBDeviceEntry& Entry)
{
    float Latest = 0.0f;
    // The absolute value is needed because a negative stamp also carries the time of a sighting,
    // namely one in another state.
    for (const FStateStamp& Stamp : Entry.StateStamps)
        Latest = std::max(Latest, std::fabs(Stamp.Stamp));
    return Latest;
}

// Stamps of 40, -40, -40 have one value above -40, so the state at 40 gets (3 - 1) / (3 - 1) = 1
// and the others 0. With 40, -40, -25 two states remain possible and either gets 0.5. Fewer than
// two stamps give 0, which also keeps the divisor above zero.
float RecentShare(const FAIKBDeviceEntry& Entry, const std::vector<uint8_t>& States)
{
    const int32_t Count = int32_t(Entry.StateStamps.size());
    if (Count < 2)
        return 0.0f;
    const float Latest = LatestStamp(Entry);
    int32_t Recent = 0;
    bool Wanted = false;
    for (const FStateStamp& Stamp : Entry.StateStamps)
        if (Stamp.Stamp > -Latest)
        {
            ++Recent;
            Wanted = Wanted || std::find(States.begin(), States.end(), Stamp.State) != States.end();
        }
    return Wanted ? float(Count - Recent) / float(Count - 1) : 0.0f;
}

// Without an NPC pawn or its curve the weight is 0, and StateInterest then returns 0.5 for any
// state.
float AgeWeight(const FAIKBDeviceEntry& Entry)
{
    const auto* Body = Entry.Owner ? Cast<ANPCPawn>(Entry.Owner->OwnPawn()) : nullptr;
    const UCurve* Curve = Body ? Body->InterestDecayCurve : nullptr;
    if (!Curve)
        return 0.0f;
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(NowOf(Entry) - LatestStamp(Entry), GridX, GridY);
}

// Age pulls the result toward the neutral 0.5. At weight 0.8 a share of 1 gives 0.9 and a share of
// 0 gives 0.1; at weight 0 both give 0.5.
float StateInterest(const FAIKBDeviceEntry& Entry, int32_t State)
{
    const std::vector<uint8_t> One{uint8_t(State)};
    return (RecentShare(Entry, One) - 0.5f) * AgeWeight(Entry) + 0.5f;
}

// Asks about the wanted states as a group: one of them among the recent states is enough for the
// full share.
float OwnRecentShare(const FAIKBDeviceEntry& Entry)
{
    return RecentShare(Entry, Entry.TargetStates);
}

void NoteDeviceState(FAIKBDeviceEntry& Entry, int32_t Mode, int32_t State)
{
    if (Entry.StateStamps.empty() || !Entry.Owner)
        return;
    const float Now = NowOf(Entry);
    // The time of use is noted before the option test, so it is kept even for controllers that do
    // not remember states.
    if ((Mode & 0xFF) == 1)
        Entry.LastUseTime = Now;
    const AAIController* Controller = Entry.Owner->Controller;
    if (!Controller || !(Controller->AIOptions & AIOption_DeviceMemory))
        return;
    std::vector<FAIKBEntry*> Same;
    CollectEntriesOfActor(*Entry.Owner, Same, Entry.Object);
    // Stamping the other entries of the same object too keeps their interest values in agreement.
    for (FAIKBEntry* Other : Same)
        if (auto* Device = dynamic_cast<FAIKBDeviceEntry*>(Other))
            StampStates(*Device, State, Now);
}

// Shares of 0.9 and 0.3 average to 0.6. Sum and count are left as they are, so later shares add to
// the same total.
void UpdateInterestAverage(FAIKBInteractionEntry& Entry)
{
    Entry.InterestAverage = Entry.InterestSum > 0.0f && Entry.InterestCount > 0
                                ? Entry.InterestSum / float(Entry.InterestCount)
                                : 0.0f;
}

float GetInterestWeight(const FAIKBDeviceEntry& Entry)
{
    const AInterestPoint* Thing = ThingOf(Entry);
    // The cast is there for the lookup's parameter type; the value is only read.
    const float* Weight = Thing ? ScriptMembers::FloatMember(const_cast<AInterestPoint*>(Thing), u"InterestWeight")
                                : nullptr;
    return Weight ? *Weight : 1.0f;
}

bool OnlyReturnsHome(const FAIKBDeviceEntry& Entry)
{
    const AInterestPoint* Thing = ThingOf(Entry);
    if (!Thing)
        return true;
    const FInterestStateEntry* Current = FindState(Thing->GetTransitionTable(), Thing->GetCurrentStateName());
    if (!Current)
        return true;
    for (int32_t T = 0; T < Current->Transitions.Num(); ++T)
    {
        const FName Target = Current->Transitions[T].Target;
        // A transition without a target does not count as a way out, so it cannot make the answer
        // false.
        if (!Target.IsNone() && Target != Entry.HomeState)
            return false;
    }
    return true;
}

std::vector<FLeadingAction> CollectLeadingActions(const FAIKBDeviceEntry& Entry, const std::vector<FName>& Names)
{
    return LeadingActions(Entry, Names, 0);
}

// For each wanted state the start amount is the thing's weight times what its interest lacks of 1:
// weight 1 and interest 0.1 start with 0.9. A state just noted at full decay weight starts with 0
// and is skipped.
void SpreadInterest(FAIKBDeviceEntry& Entry)
{
    for (const uint8_t State : Entry.TargetStates)
    {
        if (OnlyReturnsHome(Entry))
            continue;
        const float Weight = GetInterestWeight(Entry) * (1.0f - StateInterest(Entry, State));
        if (Weight <= 0.0f)
            continue;
        SpreadFromStateNumber(Entry, State, Weight);
        if (!Entry.Owner)
            continue;
        std::vector<FAIKBEntry*> Same;
        CollectEntriesOfActor(*Entry.Owner, Same, Entry.Object);
        // The thing's interactions are marked after the spread whether or not a share reached
        // them.
        for (FAIKBEntry* Other : Same)
            if (auto* Interaction = dynamic_cast<FAIKBInteractionEntry*>(Other))
                Interaction->Updated = 1;
    }
}

// Starts the walk at depth 0, as the other two public entry points do; the recursion uses the
// internal functions, which carry the depth on.
void SpreadFromStateNumber(FAIKBDeviceEntry& Entry, int32_t State, float Amount)
{
    SpreadFromState(Entry, State, Amount, 0);
}

void ReceiveInterest(FAIKBDeviceEntry& Entry, int32_t Kind, int32_t Value, float Amount, float Scale)
{
    ReceiveAt(Entry, Kind, Value, Amount, Scale, 0);
}

void SpreadFromUseAction(FAIKBDeviceEntry& Entry, int32_t Id, float Amount)
{
    SpreadFromUse(Entry, Id, Amount, 0);
}
