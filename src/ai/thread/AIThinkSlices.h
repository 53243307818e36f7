#pragma once
// The knowledge work of the think step before the decision: ageing, the
// point of interest off a costly triangle, and two passes cut by wall time
// (the search points of the enemies being searched for, 1 ms; the grenade
// launch solutions, 2 ms). Both passes serve perceived entries first, then
// entries with stronger stimuli, and within a band the longest unserved.

#include "ai/controller/AIGrenadeLaunch.h"

#include <atomic>
#include <cstdint>

class UAIKnowledgeBase;

// The level's line check for a throw's arc on the thinking thread. None is
// installed until the level's collision can answer off the game thread; the
// launch pass then finds no solution (a throw is never planned blind).
extern FAISegmentBlocked GAILaunchLineCheck;

// The wall-time budgets of the two passes, in performance-counter ticks.
inline constexpr int64_t SearchSliceBudget = 10'000; // 1 ms
inline constexpr int64_t LaunchSliceBudget = 20'000; // 2 ms

// What the passes did (thinking thread writes, anyone reads).
struct FAISliceCounters
{
    std::atomic<uint64_t> SearchSlices{0};
    std::atomic<uint64_t> LaunchSlices{0};
    // Slices whose one last entry ran past the budget by more than the
    // budget again (a single entry taking longer than its whole slice).
    std::atomic<uint64_t> SlicesOverrun{0};
    std::atomic<int64_t> LongestSlice{0}; // ticks
};
extern FAISliceCounters GAISliceCounters;

// The think step of one knowledge base (the thinking thread's step): 1 when
// it ran or was not needed, 0 when ThinkLock was busy.
int32_t StepAIControllerOnThread(UAIKnowledgeBase& KnowledgeBase);
// Ages the known entries not perceived in the last period.
void AgeUnseenEntries(UAIKnowledgeBase& KnowledgeBase);

// Steps 1 to 5 of the think step's knowledge work.
void RefreshKnowledgeOnThread(UAIKnowledgeBase& Kb);
// Forgets the points of interest and, unless Triangle is -1, makes a new
// confirmed one at the triangle's centre.
void UpdatePointOfInterest(UAIKnowledgeBase& Kb, int32_t Triangle);
// The search points of the enemies whose search point was reached, until the
// budget is spent (at least one runs); how many ran.
int32_t RunSearchPointSlice(UAIKnowledgeBase& Kb, int64_t Budget = SearchSliceBudget);
// The launch solutions of the sure and fresh enemies whose place or the own
// place moved more than 20 units since the last; how many were computed.
int32_t RefreshLaunchSolutions(UAIKnowledgeBase& Kb, const FAISegmentBlocked& Blocked,
                               int64_t Budget = LaunchSliceBudget);
