#pragma once
// Queries of the knowledge and its side tables about actors: the first
// entry of a row about an actor, the entries of some kinds ready to be
// reasoned about, the level points near a place, the triangles where an
// actor has been, the short trail of its positions (is it loitering?), and
// a level-wide cache of recent values per actor that lives half a second.

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

class AActor;
class FAIKBEntry;
class UAIKnowledgeBase;
struct FAIKBLookDirection;

// The first entry of the row about the actor; null for none or a null actor.
bool FindInRow(int32_t Row, const AActor* Actor, FAIKBEntry*& OutEntry, const UAIKnowledgeBase& Kb);
// Appends the known and confirmed entries of each kind's row in order (kinds
// 13 and 14 leave out dead or gone pawns; 15 is both friend rows).
void CollectEntriesOfKinds(std::vector<FAIKBEntry*>& Out, const UAIKnowledgeBase& Kb,
                           const std::vector<int32_t>& Kinds);
void QueryKnowledgeByType(std::vector<FAIKBEntry*>& Out, const UAIKnowledgeBase& Kb, int32_t Kind);
// In the row the actor belongs to, the first entry about it whose usable
// value is Value (only interaction entries carry one); null when none.
bool FindEntryOfActorWithValue(const AActor* Actor, const UAIKnowledgeBase& Kb, int32_t Value, FAIKBEntry*& OutEntry);
// Appends every entry about the actor of the row it belongs to; how many.
int32_t CollectEntriesOfActor(const UAIKnowledgeBase& Kb, std::vector<FAIKBEntry*>& Out, const AActor* Actor);
// The fourteen look directions of the open-space sampling, in order.
void ListSpaceSamples(std::vector<FAIKBLookDirection*>& Out, UAIKnowledgeBase& Kb);
// The first route point within Radius / 2 of the point, else the nearest.
FAIKBEntry* FindRoutePointNear(float Radius, const UAIKnowledgeBase& Kb, const FVector& Point);
// The first spot of list D within Radius of the point.
FAIKBEntry* FindSpot19Near(const UAIKnowledgeBase& Kb, const FVector& Point, float Radius);

// Each enemy entry perceived now by sight and confirmed counts once on the
// spotted counter of its pawn's player (not again while it stays counted).
void CountSpotters(UAIKnowledgeBase& Kb);

void AddActorTriangle(UAIKnowledgeBase& Kb, const AActor* Actor, int32_t Triangle);
bool ActorTriangleKnown(const UAIKnowledgeBase& Kb, int32_t Triangle, const AActor* Actor);
// 1 - j / n for the newest position j (0 = oldest) of n holding the
// triangle; 0 when absent.
float ActorTriangleRecency(const UAIKnowledgeBase& Kb, int32_t Triangle, const AActor* Actor);
void ForgetActorTriangles(const AActor* Actor, UAIKnowledgeBase& Kb);

void AddTrailPoint(UAIKnowledgeBase& Kb, const AActor* Key, const FVector& Point);
// More than TrailMinPoints positions that all stay within a small area
// (squared steps summing below 800 squared).
bool IsLoitering(const AActor* Key, const UAIKnowledgeBase& Kb);
void ClearTrail(const AActor* Key, UAIKnowledgeBase& Kb);

// The level-wide cache (game thread): a record older than half a second of
// level time is dropped when the cache is read.
bool LookupLevelCache(const AActor* Actor, float Now, float& OutValue);
void AddLevelCache(const AActor* Actor, float Value, float Now);
void EmptyLevelCache();
