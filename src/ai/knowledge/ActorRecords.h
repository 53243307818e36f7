#pragma once
// The tactical records a knowledge base keeps about the hostile actors it
// has met (alert state, group, trust, threat value), the small questions the
// decision network and the entries ask of them, and the sighting logs and
// threat lists the knowledge keeps in the navigation mesh's level points.
//
// Groups: a group is an objective of the level. Its id is the 1-based
// position of the objective's run-time record in the mesh's ObjectivePoints
// (the records are made once per level and never move), so an id fits the
// record's 32-bit field on every platform; 0 is no group.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class FAIKBEntry;
class FAIKBPawnEntry;
class ULevel;
class UAIKnowledgeBase;
class UNavMesh;
struct FAIKBActorRecord;
struct FNavObjectivePoint;
struct FNavRoutePoint;
struct FNavSightingLog;

// What the knowledge asks of the game's objectives and rules. The game
// registers it; without one the carried-objectives rule is off and no level
// has a flag drop zone.
class FAIObjectiveRules
{
public:
    virtual ~FAIObjectiveRules() = default;
    virtual bool CarriedObjectivesRule() const = 0;
    // The team index of the level's first flag drop zone; NoDropZoneTeam
    // when the level has none.
    virtual int32_t DropZoneTeam(const ULevel* Level) const = 0;
    // Whether trust is decided by team (not in the modes where every
    // actor counts as trusted).
    virtual bool TrustChecksTeam() const { return true; }
    // Whether the actor carries an objective the knowledge must keep a
    // separate copy of its place for (asked from the thinking thread: the
    // answer must come from state that is safe to read there).
    virtual bool CarriesObjective(const AActor* /*Actor*/) const { return false; }
    // Whether the pawn is marked for everybody (known to all without being
    // engaged).
    virtual bool IsRevealedToAll(const APawn* /*Pawn*/) const { return false; }
};
extern FAIObjectiveRules* GAIObjectiveRules;
inline constexpr int32_t NoDropZoneTeam = -999999;

// Process-wide tuning of the sighting logs.
struct FAISightingTuning
{
    float Radius = 400.0f;
    float Interval = 20.0f;
    float Window = 10.0f;
};
extern FAISightingTuning GAISightingTuning;

// Process-wide tuning of the threat lists of list D spots.
struct FAIThreatTuning
{
    float PerThreat = 7.0f; // what each listed threat takes off a spot's value
    float Floor = 5.0f;     // the least value a spot keeps
};
extern FAIThreatTuning GAIThreatTuning;

// The index of the actor's record, made as {actor, no group, alert 0,
// trusted, no value (-1), never (-999)} when missing; -1 for a null actor.
int32_t FindOrAddActorRecord(AActor* Actor, UAIKnowledgeBase& Kb);
// The record of the actor (null for none or a null actor).
FAIKBActorRecord* FindActorRecord(const UAIKnowledgeBase& Kb, const AActor* Actor);
// The actor's threat value; -1 for a null actor or one without record.
float GetActorValue(const UAIKnowledgeBase& Kb, const AActor* Actor);
float GetEntryActorValue(const FAIKBEntry& Entry);
// Stores the threat value; crossing 100 moves the actor onto or off its
// group's threat list (Mesh may be null: no lists).
void SetActorValue(UNavMesh* Mesh, UAIKnowledgeBase& Kb, AActor* Actor, float Value);

// The alert state of a pawn entry: its own for friends (types 13, 14), the
// actor record's for enemies (type 0); 0 for any other entry.
int32_t GetAlertState(const FAIKBEntry& Entry);
// An enemy's entry leaving state 2 notes the knowledge's time as lost.
void SetAlertState(FAIKBEntry& Entry, int32_t State);
// The entry's group, else its actor record's; 0 for none.
int32_t GetGroup(const FAIKBEntry& Entry);
// Sets the entry's group and every record of its actor.
void SetGroup(int32_t Group, FAIKBEntry& Entry);
void UpdateTrust(FAIKBActorRecord& Record, const UAIKnowledgeBase& Kb, const AActor* Actor, bool CheckTeam);

// The first alert record whose subject is the actor (null subjects never
// match); OutIndex is its index, or the count when none.
bool FindEntry(const UAIKnowledgeBase& Kb, const AActor* Actor, int32_t& OutIndex);
// Whether any friendly player's group list holds the actor.
bool AnyGroupContains(const UAIKnowledgeBase& Kb, const AActor* Actor);
// -1 without a cause, 1 when the cause is the object, else 0.
int32_t CauseIs(const FAIKBEntry& Entry, const void* Object);

// The objective point of a group id, or null; the group id of an objective
// (0 when the mesh has no record of it).
FNavObjectivePoint* ObjectivePointOfGroup(UNavMesh& Mesh, int32_t Group);
int32_t GroupOfObjective(const UNavMesh& Mesh, const AActor* Objective);
// Makes one objective point per objective entry when the mesh has none yet
// (the first knowledge base of the level does it).
void AddObjectivePoints(UNavMesh& Mesh, const UAIKnowledgeBase& Kb);

// The actor's threat list entries on its group's objective point: only
// while the carried-objectives rule is on. The caller holds the mesh's
// runtime scope.
void AddToThreatList(AActor* Actor, const UAIKnowledgeBase& Kb, UNavMesh& Mesh);
void RemoveFromThreatList(AActor* Actor, const UAIKnowledgeBase& Kb, UNavMesh& Mesh);

// Writes Time at the actor's ring (taking the first free one; Slots rings of
// Length times are made on the first write); nothing when every ring is
// another actor's.
void RecordSighting(FNavSightingLog& Log, AActor* Actor, float Time, int32_t Length, int32_t Slots);
// The greatest time of the actor's ring (of every ring for a null actor);
// -999 when there is none.
float LatestSighting(const FNavSightingLog& Log, const AActor* Actor);
// Logs the sighting of an enemy near the route points and objective points
// it concerns (see the knowledge's sighting tuning).
void LogSightingsNear(const FAIKBPawnEntry& Entry, UAIKnowledgeBase& Kb, UNavMesh& Mesh);
// An enemy pawn was seen where the entry says: with LogSightings and an own
// pawn that logs sightings, the sighting goes into the level points' logs.
void NotifyPawnSeen(const FAIKBPawnEntry& Entry, bool LogSightings);
// A pawn within 1000 units whose last check of the point had a clear line
// marks the point seen at Time. The caller holds the mesh's runtime scope.
void MarkSeenFromNearby(APawn* Pawn, FNavRoutePoint& Point, float Time);

// Game-thread refresh of the records (before the thinking half): the trust
// of every record (counting those left untrusted), then the team alert: how
// many enemy players are alerted threats, and the strongest claim another
// mercenary holds on a list D spot. With two or more untrusted records the
// alert is taken as several enemies and no foreign claim.
void RefreshActorRecords(UAIKnowledgeBase& Kb);
void RefreshTeamAlert(UAIKnowledgeBase& Kb);
