#pragma once
// The interest point machine: the class tables that the concrete classes
// build once at start-up, the dispatch of an event through them, the state
// actions, the per-object link tables and the interaction steps.
//
// Dispatch runs on the server; clients follow iServerState (the engine's
// record does that). Every lookup that finds nothing leaves everything as it
// was: a point without tables ignores every notification.

#include "engine/actor/InterestPoint.h"

#include <cstdint>

// The interaction type whose steps are fixed: 29 first, then 1.
inline constexpr int32_t InteractionType_Fixed = 54;
inline constexpr int32_t InteractionAction_FixedFirst = 29;
inline constexpr int32_t InteractionAction_None = 1;

namespace InterestTables
{
// Appends an empty entry for State unless one exists.
void AddInteractionTableEntry(FTransitionTable& Table, FName State);
void AddUniqueInt(int32_t Value, TArray<int32_t>& List);
// Gives every entry one untargeted transition per declared event, in the
// order SMS, custom (then one done), damage, proximity, extra, obstruction,
// timer.
void FillInteractionActionLists(FTransitionTable& Table, const TArray<int32_t>& CustomIds,
                                const TArray<int32_t>& SMSIds, const TArray<int32_t>& DamageIds,
                                const TArray<int32_t>& ProximityIds, const TArray<int32_t>& ExtraIds,
                                const TArray<int32_t>& ObstructionIds, bool bWithTimer);
// Wires From --(Kind, Value)--> To (timer and done transitions take Value)
// and records From among To's predecessors; the index of From there.
int32_t AddObjectInteraction(FTransitionTable& Table, FPredecessorIndex& Predecessors, FName From, int32_t Kind,
                             int32_t Value, FName To);
// Appends an action to the enter (first) or leave (second) actions of State.
void AddFirstPair(FRegistryTable& Table, FName State, int32_t Kind, int32_t Value);
void AddSecondPair(FRegistryTable& Table, FName State, int32_t Kind, int32_t Value);

// Lookups: the last transition entry of a state, the first registry and
// predecessor entry (null when none).
const FInterestStateEntry* FindStateEntry(const FTransitionTable& Table, FName State);
const FRegistryEntry* FindRegistryEntry(const FRegistryTable& Table, FName State);
const FPredecessorEntry* FindPredecessorEntry(const FPredecessorIndex& Index, FName State);
} // namespace InterestTables

// Runs the enter (first) or leave actions of State on the point; false when
// the registry has no entry for State.
bool ApplyFirstPairs(const FRegistryTable& Table, AInterestPoint* Point, FName State);
bool ApplySecondPairs(const FRegistryTable& Table, AInterestPoint* Point, FName State);
void RunInterestActions(AInterestPoint* Point, const TArray<FInterestAction>& Actions);

// One event: from the current state through the matching transition to its
// target, leaving and entering actions run; nothing when no transition
// matches or the target is None or the current state.
void DispatchInterestEvent(AInterestPoint* Point, const FTransitionTable& Table, const FRegistryTable& Registry,
                           int32_t Kind, int32_t Value);

// Link tables.
void AddLinkKeys(AInterestPoint* Point, const TArray<int32_t>& ReceiveKeys, const TArray<int32_t>& SendKeys);
// Binds List to the first receive entry of Key; on the authority the point
// then listens to every event name of List with the value Key.
void BindReceiveList(AInterestPoint* Point, const TArray<FName>* List, int32_t Key);
// The same for a send list; on the authority the point is entered as sender.
void BindSendList(AInterestPoint* Point, const TArray<FTimedEvent>* List, int32_t Key);
// Copies of the bound lists; false when the key is absent (Out untouched).
bool GetSendList(const AInterestPoint* Point, int32_t Key, TArray<FTimedEvent>& Out);
bool GetReceiveList(const AInterestPoint* Point, int32_t Key, TArray<FName>& Out);

// Interaction steps and the point's actions.
int32_t NextInteractionStep(AInterestPoint* Point, AActor* User, int32_t Type);
// The available actions the pawn may perform, in order.
void CollectUsableActions(const AInterestPoint* Point, const TArray<uint8_t>& PawnActions, TArray<int32_t>& Out);
void SetActionEnabled(bool bEnable, AInterestPoint* Point, uint8_t Action);
bool IsActionEnabled(const AInterestPoint* Point, uint8_t Action);

// Installs the machine as the engine's interest point rules.
void InstallInterestPointRules();
void RemoveInterestPointRules();
