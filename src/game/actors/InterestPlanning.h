#pragma once
// What the computer-controlled mercenaries ask of an interest point without
// running it: which states lead into a state, which events a state change
// sends, which states can never be reached. The queries read the class
// tables through the point's getters and its link tables; all lists belong
// to the caller and are appended to. Game thread only.

#include "engine/actor/InterestPoint.h"

#include <cstdint>

// One event: an EInterestEvent kind and its value.
struct FInterestEvent
{
    int32_t Kind = 0;
    int32_t Value = 0;
    bool operator==(const FInterestEvent& Other) const { return Kind == Other.Kind && Value == Other.Value; }
};

// The distinct events of From's last entry that lead to To (To None: every
// transition that leaves From, untargeted ones included); whether one matched.
bool CollectTransitions(const FTransitionTable& Table, TArray<FInterestEvent>& Out, FName From, FName To);
// The sources of State that are not excluded, once per non-done event into it.
bool CollectPredecessorStates(const AInterestPoint* Point, FName State, TArray<FName>& Out);
// One single-transition entry per (source, non-done event) into State.
void ListIncomingTransitions(const AInterestPoint* Point, FName State, TArray<FInterestStateEntry>& Out);
void CollectTargetsOfEvent(const AInterestPoint* Point, TArray<FName>& Out, int32_t Kind, int32_t Value);
// The state whose enter (bIsEnter 1) or leave (0) actions hold the action;
// outputs untouched without one.
void FindStateOfAction(const AInterestPoint* Point, int32_t Kind, int32_t Value, FName& OutState, int32_t& bIsEnter);
bool HasBoundReceiveList(const AInterestPoint* Point);
bool HasBoundSendList(const AInterestPoint* Point);
bool IsStateTerminal(const AInterestPoint* Point);
// Whether a state that is not excluded runs an action valued Key (modulo 256).
bool IsSendKeyFiredByStates(const AInterestPoint* Point, int32_t Key);
int32_t FindSendKeyOfList(const AInterestPoint* Point, const TArray<FTimedEvent>* List);
// The class's send keys with a non-empty list that no state change fires.
void CollectUnfiredSendKeys(TArray<int32_t>& Out, const AInterestPoint* Point, const TArray<int32_t>& Enabling);
void EventsReachingStates(const TArray<FName>& States, const AInterestPoint* Point, TArray<FName>& OutEvents,
                          TArray<int32_t>& OutCustomIds);
void GatherStateEvents(const AInterestPoint* Point, const TArray<FName>& Targets, const TArray<FName>& Others,
                       TArray<TArray<FTimedEvent>>& OutLists, TArray<FTimedEvent>& OutEvents);
// Grows ExcludedStates until every remaining state has a usable way in.
void ExcludeUnreachableStates(AInterestPoint* Point);
