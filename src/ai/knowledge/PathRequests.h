#pragma once
// Path requests of knowledge entries: how far, and by which corridor, each
// known thing lies from the mercenary. A request is resolved at most once a
// think step: its goal is placed on the navigation mesh (near the old
// triangle first), a path is kept while the mercenary is near its start,
// trimmed as the mercenary advances along it, and searched anew only when
// it left the corridor; the corridor is refined one macro leg at a time.
// Path lengths between two goals are cached per request. The shaping
// helpers turn ratios and distances into Q15 factors for the decision
// network.

#include "ai/nav/NavHierarchicalSearch.h"
#include "core/math/Vector.h"

#include <cstdint>

class FAIKBEntry;
class UAIKnowledgeBase;
struct FAIPathInfo;

// What the decision passes of one knowledge base remember of their path
// searches: the legs, macro searches and lengths between goals (kept from
// pass to pass while the navigation data and the cost map stay as they
// were), and the lengths allowed for the pawn's start (kept while the pawn
// stands where it stood).
struct FPathCostMemo
{
    FNavPathMemo Searches;
    FNavPathMemo FromSelf;
    FVector SelfLocation; // where the pawn stood for FromSelf
};

// One decision pass of a knowledge base on the calling thread. Path lengths
// between two goals measured inside it share the searches of their legs (the
// cost map does not change during a pass), so a pass over many candidates
// runs few searches, and a pass after it reuses what the earlier ones
// searched; the lengths are the ones measured without it. Scopes of the same
// knowledge base nest.
class FPathCostPassScope
{
public:
    explicit FPathCostPassScope(UAIKnowledgeBase& Kb);
    ~FPathCostPassScope();
    FPathCostPassScope(const FPathCostPassScope&) = delete;
    FPathCostPassScope& operator=(const FPathCostPassScope&) = delete;

private:
    UAIKnowledgeBase* Previous;
};

// Whether passes share their searches (on by default). Off, every length is
// searched on its own as before: for comparing the two.
void SetPathCostMemoEnabled(bool Enabled);
bool IsPathCostMemoEnabled();

// The point of an unreachable goal.
inline const FVector UnreachablePoint(-1.0f, -1.0f, -1.0f);

void ResolveAIPathRequest(UAIKnowledgeBase& Kb, FAIPathInfo& Info, const FVector& Goal);
// Refines the next macro leg of the corridor.
void AdvancePathRequest(FAIPathInfo& Info, UAIKnowledgeBase& Kb);
// The path length from X's goal to Y's (to the mercenary when Y has no
// corridor), cached in X; -1 when either is unreachable.
void MeasureCachedPathDistance(UAIKnowledgeBase& Kb, FAIPathInfo& X, FAIPathInfo& Y, float& OutDistance);
// The level points (spots, zones) and stations are shared by every AI of
// the level: each publishes its own path lengths to them after its think
// step, and any AI can read another's by the other's registry slot.
void PublishSharedPathLengths(UAIKnowledgeBase& Kb);
// The path length of the AI in registry slot Slot to the item: its published
// length for a shared point, otherwise the item's own path record (the
// knowledge keeps one record per item); -1 when there is none.
float ItemPathLengthForAI(UAIKnowledgeBase& Kb, FAIKBEntry& Item, int32_t Slot);
// The path length between two entries; a null entry stands for the mercenary.
void PathDistanceBetween(FAIKBEntry* A, FAIKBEntry* B, float& OutDistance, UAIKnowledgeBase& Kb);
// How little passing by the other goal costs on the way to each (Q15, 32768:
// no detour).
void PathDetourRatios(UAIKnowledgeBase& Kb, FAIPathInfo& A, FAIPathInfo& B, uint32_t& OutRatioA, uint32_t& OutRatioB);
// A Q15 value times a factor (clamped to [0, 1]), truncated.
uint32_t Q15Scale(uint32_t Value, float Factor);
// Shapes two Q15 values by the ratio of two Q15 scores.
void RatioRamp(uint32_t A, uint32_t B, uint32_t& ValueA, uint32_t& ValueB);
// Shapes two Q15 values by the path distances of their goals against the
// objectives' distance scale of the knowledge base.
void DistanceFalloff(const UAIKnowledgeBase& Kb, float DistanceA, float DistanceB, uint32_t& ValueA, uint32_t& ValueB);
