// Actor records, their queries, the threat lists and the sighting logs.

#include "ai/knowledge/ActorRecords.h"

#include "ai/controller/AIController.h"
#include "ai/controller/NPCPawn.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"
#include "engine/actor/ControllerRecords.h"

#include <algorithm>
#include <limits>

// Keeps one record per actor in a knowledge base, holding its threat value, alert state, group and
// trust, and answers questions about an entry by finding the record through the entry's owner.
// Changing a threat value can also list or unlist the actor at its objective point, which
// recomputes the values of the navigation spots tied to it. Sightings go into small rings on the
// mesh's route and objective points. RefreshActorRecords counts the untrusted actors and
// RefreshTeamAlert reads that count, so trust has to be refreshed first for the alert to be
// current.
FAIObjectiveRules* GAIObjectiveRules = nullptr;
FAISightingTuning GAISightingTuning;
FAIThreatTuning GAIThreatTuning;

namespace
{
bool CarriedObjectivesRuleOn()
{
    // Without a rules object the rule counts as off, and ThreatPointOf then finds no point, so the
    // threat lists stay untouched.
    return GAIObjectiveRules && GAIObjectiveRules->CarriedObjectivesRule();
}

int32_t TeamOf(const AActor* Actor)
{
    // The cast drops const only to satisfy Cast; the actor is not modified.
    const auto* Pawn = Cast<APawn>(const_cast<AActor*>(Actor));
    return Pawn && Pawn->PlayerReplicationInfo ? Pawn->PlayerReplicationInfo->TeamIndex : -1;
}

// A list D spot's value falls with the number of threats it lists.
void RecomputeSpotValue(FNavSpotEx& Spot)
{
    // Computed afresh from the base value, so repeated adding and removing leaves no rounding
    // drift. With a base of 1.0, 0.2 per threat and a floor of 0.1, two threats give 0.6 and five
    // give 0.1.
    Spot.Current3A = std::max(GAIThreatTuning.Floor,
                              Spot.Current3B - GAIThreatTuning.PerThreat * float(Spot.Threats.Num()));
}

FNavObjectivePoint* ThreatPointOf(const AActor* Actor, const UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    if (!CarriedObjectivesRuleOn())
        return nullptr;
    const FAIKBActorRecord* Record = FindActorRecord(Kb, Actor);
    // An actor without a record, or with group 0, has no point.
    return Record ? ObjectivePointOfGroup(Mesh, Record->GroupId) : nullptr;
}

// The entry of the row nearest to the point within Radius (null for none).
FAIKBEntry* NearestWithin(const UAIKnowledgeBase& Kb, int32_t Row, const FVector& Point, float Radius)
{
    FAIKBEntry* Best = nullptr;
    // Distances are compared squared, which avoids a root. An entry exactly at the radius still
    // counts, and of two equally near the later one wins.
    float BestDistance = Radius * Radius;
    for (const auto& Entry : Kb.Rows[size_t(Row)])
    {
        const float Distance = (Entry->GetLocation() - Point).SizeSquared();
        if (Distance <= BestDistance)
        {
            Best = Entry.get();
            BestDistance = Distance;
        }
    }
    return Best;
}

int32_t RecordIndexOf(const FAIKBEntry* Entry)
{
    // A null entry is allowed: the cast then gives null and the result is -1, so the outcome of
    // NearestWithin can be passed straight in.
    const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(Entry);
    return Typed ? Typed->RecordIndex : -1;
}

// Whether the actor was not sighted in the log within the interval.
bool DueForSighting(const FNavSightingLog& Log, const AActor* Actor, float Now)
{
    const float Latest = LatestSighting(Log, Actor);
    // The interval must be exceeded, not just reached: with 5 as the interval and a sighting at
    // 10, the actor is not due at 15 but is at 15.1.
    return Latest == 0.0f || Now - Latest > GAISightingTuning.Interval;
}
} // namespace

FAIKBActorRecord* FindActorRecord(const UAIKnowledgeBase& Kb, const AActor* Actor)
{
    if (!Actor)
        return nullptr;
    for (const FAIKBActorRecord& Record : Kb.ActorRecords)
        if (Record.Actor == Actor)
            return const_cast<FAIKBActorRecord*>(&Record);
    return nullptr;
}

int32_t FindOrAddActorRecord(AActor* Actor, UAIKnowledgeBase& Kb)
{
    if (!Actor)
        return -1;
    // An index is returned because, unlike a pointer, it survives growth of the vector.
    for (size_t I = 0; I < Kb.ActorRecords.size(); ++I)
        if (Kb.ActorRecords[I].Actor == Actor)
            return int32_t(I);
    FAIKBActorRecord Record;
    Record.Actor = Actor;
    Kb.ActorRecords.push_back(Record);
    return int32_t(Kb.ActorRecords.size() - 1);
}

float GetActorValue(const UAIKnowledgeBase& Kb, const AActor* Actor)
{
    const FAIKBActorRecord* Record = FindActorRecord(Kb, Actor);
    // A result of -1 means that no record exists, which sets it apart from a threat value of 0.
    return Record ? Record->ThreatValue : -1.0f;
}

float GetEntryActorValue(const FAIKBEntry& Entry)
{
    return Entry.Owner ? GetActorValue(*Entry.Owner, Entry.Object) : -1.0f;
}

void SetActorValue(UNavMesh* Mesh, UAIKnowledgeBase& Kb, AActor* Actor, float Value)
{
    FAIKBActorRecord* Record = FindActorRecord(Kb, Actor);
    if (Value > -1.0f && Mesh)
    {
        // Without a record the old value counts as -1. A rise from 80 to 100 asks for the actor to
        // be listed; a further rise to 130 asks again, which AddToThreatList ignores for an actor
        // already listed.
        const float Old = Record ? Record->ThreatValue : -1.0f;
        FNavRuntimeScope Scope(*Mesh);
        if (Record && Old >= 100.0f && Value < Old)
            RemoveFromThreatList(Actor, Kb, *Mesh);
        else if (Value > Old && Value >= 100.0f)
            AddToThreatList(Actor, Kb, *Mesh);
    }
    // Stored last, because the comparison above needs the old value. No record is created here:
    // for an unknown actor the value is dropped.
    if (Record)
        Record->ThreatValue = Value;
}

int32_t GetAlertState(const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    if (!Pawn)
        return 0;
    // A friend's state is kept on its entry. Any other pawn's is kept in the actor record, so its
    // entries, of which there may be several, share one state.
    if (Entry.Type == AIKB_FriendNPC || Entry.Type == AIKB_FriendPlayer)
        return Pawn->OwnAlertState;
    const FAIKBActorRecord* Record = Entry.Owner ? FindActorRecord(*Entry.Owner, Entry.Object) : nullptr;
    return Record ? Record->AlertState : 0;
}

void SetAlertState(FAIKBEntry& Entry, int32_t State)
{
    auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(&Entry);
    if (!Pawn)
        return;
    if (Entry.Type == AIKB_FriendNPC || Entry.Type == AIKB_FriendPlayer)
    {
        Pawn->OwnAlertState = State;
        return;
    }
    FAIKBActorRecord* Record = Entry.Owner ? FindActorRecord(*Entry.Owner, Entry.Object) : nullptr;
    if (!Record)
        return;
    // The time is stamped only on leaving state 2: going from 2 to 1 sets it, going from 1 to 0
    // does not. It has to precede the assignment below, which overwrites the old state.
    // LogSightingsNear measures its window from this time.
    if (Record->AlertState == 2 && State != 2)
        Pawn->LostTime = Entry.Owner->Now;
    Record->AlertState = State;
}

int32_t GetGroup(const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    // Group 0 on the entry means unset, and the record's group is used instead.
    if (Pawn && Pawn->Group != 0)
        return Pawn->Group;
    const FAIKBActorRecord* Record = Entry.Owner ? FindActorRecord(*Entry.Owner, Entry.Object) : nullptr;
    return Record ? Record->GroupId : 0;
}

void SetGroup(int32_t Group, FAIKBEntry& Entry)
{
    if (auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(&Entry))
        Pawn->Group = Group;
    if (!Entry.Owner || !Entry.Object)
        return;
    // The record is written as well, so other entries of this actor that have no group of their
    // own report the new one.
    for (FAIKBActorRecord& Record : Entry.Owner->ActorRecords)
        if (Record.Actor == Entry.Object)
            Record.GroupId = Group;
}

void UpdateTrust(FAIKBActorRecord& Record, const UAIKnowledgeBase& Kb, const AActor* Actor, bool CheckTeam)
{
    if (!CheckTeam)
    {
        // With the team check off everybody is trusted, whatever the threat value.
        Record.Trusted = 1;
        return;
    }
    if (!Actor)
        return;
    const float Value = GetActorValue(Kb, Actor);
    // This includes the -1 of an actor without a record.
    if (Value < 90.0f)
    {
        Record.Trusted = 1;
        return;
    }
    const ULevel* Level = Kb.Controller ? Kb.Controller->OwningLevel : nullptr;
    const int32_t ZoneTeam = GAIObjectiveRules ? GAIObjectiveRules->DropZoneTeam(Level) : NoDropZoneTeam;
    const bool SameTeam = ZoneTeam == TeamOf(Actor);
    // Regaining trust is harder than keeping it. At a value of 95 a trusted actor of the zone's
    // team stays trusted, while an untrusted one stays untrusted until it reaches 100 with the
    // right team or falls below 90.
    if (Record.Trusted == 0)
        Record.Trusted = SameTeam && Value >= 100.0f ? 1 : 0;
    else if (Record.Trusted == 1 && !SameTeam)
        Record.Trusted = 0;
}

bool FindEntry(const UAIKnowledgeBase& Kb, const AActor* Actor, int32_t& OutIndex)
{
    for (size_t I = 0; I < Kb.AlertCopy.size(); ++I)
    {
        const AActor* Subject = Kb.AlertCopy[I].Subject;
        // Empty slots are skipped, so a null actor is never found.
        if (Subject && Subject == Actor)
        {
            OutIndex = int32_t(I);
            return true;
        }
    }
    // On a miss the index is one past the end, where an appended copy would land, so check the
    // result before using it to read.
    OutIndex = int32_t(Kb.AlertCopy.size());
    return false;
}

bool AnyGroupContains(const UAIKnowledgeBase& Kb, const AActor* Actor)
{
    if (!Actor)
        return false;
    for (const auto& Entry : Kb.Rows[AIKB_FriendPlayer])
        if (const auto* Friend = dynamic_cast<const FAIKBPawnEntry*>(Entry.get()))
            if (std::find(Friend->GroupList.begin(), Friend->GroupList.end(), Actor) != Friend->GroupList.end())
                return true;
    return false;
}

int32_t CauseIs(const FAIKBEntry& Entry, const void* Object)
{
    // There are three answers: -1 for no cause, 1 for this object, 0 for another. As -1 is not
    // zero, compare with 1 and do not test for truth.
    if (!Entry.Cause)
        return -1;
    return Entry.Cause == Object ? 1 : 0;
}

FNavObjectivePoint* ObjectivePointOfGroup(UNavMesh& Mesh, int32_t Group)
{
    // Groups count from 1 and 0 means none. With three points, group 1 is index 0, group 3 is
    // index 2, and group 4 gives null.
    if (Group <= 0 || size_t(Group) > Mesh.ObjectivePoints.size())
        return nullptr;
    return &Mesh.ObjectivePoints[size_t(Group - 1)];
}

int32_t GroupOfObjective(const UNavMesh& Mesh, const AActor* Objective)
{
    if (!Objective)
        return 0;
    // The inverse of ObjectivePointOfGroup, hence the added 1.
    for (size_t I = 0; I < Mesh.ObjectivePoints.size(); ++I)
        if (Mesh.ObjectivePoints[I].Object == Objective)
            return int32_t(I + 1);
    return 0;
}

void AddObjectivePoints(UNavMesh& Mesh, const UAIKnowledgeBase& Kb)
{
    // Filled only while empty: group numbers are positions in this vector, so adding or reordering
    // points later would change what existing groups mean.
    if (!Mesh.ObjectivePoints.empty())
        return;
    for (const auto& Entry : Kb.Rows[AIKB_Objective])
    {
        FNavObjectivePoint Point;
        Point.Object = Entry->Object;
        Mesh.ObjectivePoints.push_back(std::move(Point));
    }
}

void AddToThreatList(AActor* Actor, const UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    FNavObjectivePoint* Point = ThreatPointOf(Actor, Kb, Mesh);
    // An actor already listed must not be added again, or its spots would count it twice and lose
    // value twice.
    if (!Point || std::find(Point->Threats.begin(), Point->Threats.end(), Actor) != Point->Threats.end())
        return;
    // An actor with no spots at this point is not listed at all.
    const auto Spots = Point->ThreatSpots.find(Actor);
    if (Spots == Point->ThreatSpots.end() || Spots->second.empty())
        return;
    for (int32_t Index : Spots->second)
    {
        // Indices that do not fit the mesh's current spot array are skipped.
        if (Index < 0 || Index >= Mesh.Spots19.Num())
            continue;
        FNavSpotEx& Spot = Mesh.Spots19[Index];
        Spot.Threats.AddItem(Actor);
        RecomputeSpotValue(Spot);
    }
    Point->Threats.push_back(Actor);
}

void RemoveFromThreatList(AActor* Actor, const UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    FNavObjectivePoint* Point = ThreatPointOf(Actor, Kb, Mesh);
    if (!Point || std::find(Point->Threats.begin(), Point->Threats.end(), Actor) == Point->Threats.end())
        return;
    // A missing spot list skips only the spot values; the actor still leaves the point's own list
    // below.
    if (const auto Spots = Point->ThreatSpots.find(Actor); Spots != Point->ThreatSpots.end())
    {
        for (int32_t Index : Spots->second)
        {
            if (Index < 0 || Index >= Mesh.Spots19.Num())
                continue;
            FNavSpotEx& Spot = Mesh.Spots19[Index];
            Spot.Threats.RemoveItem(Actor);
            RecomputeSpotValue(Spot);
        }
    }
    Point->Threats.erase(std::remove(Point->Threats.begin(), Point->Threats.end(), Actor), Point->Threats.end());
}

void RecordSighting(FNavSightingLog& Log, AActor* Actor, float Time, int32_t Length, int32_t Slots)
{
    if (Length <= 0)
        return;
    // The number of rings is fixed on first use; Slots has no effect afterwards.
    if (Log.Rings.empty())
        Log.Rings.resize(size_t(std::max(Slots, 0)));
    FNavSightingRing* Ring = nullptr;
    for (FNavSightingRing& Each : Log.Rings)
        if (Each.Actor == Actor)
        {
            Ring = &Each;
            break;
        }
    if (!Ring)
    {
        // A new actor takes the first free ring. When all are taken, the sighting is dropped and
        // no other actor's history is overwritten.
        for (FNavSightingRing& Each : Log.Rings)
            if (!Each.Actor)
            {
                Ring = &Each;
                Ring->Actor = Actor;
                // The filler lies so far back that unused places do not pass for recent sightings.
                // Length matters only here, when the ring is created.
                Ring->Times.assign(size_t(Length), -999.0f);
                Ring->Cursor = 0;
                break;
            }
    }
    if (!Ring || Ring->Times.empty())
        return;
    Ring->Times[size_t(Ring->Cursor) % Ring->Times.size()] = Time;
    // The cursor wraps at the end: in a ring of 4 the writes go to 0, 1, 2, 3 and 0 again, so the
    // fifth replaces the oldest.
    Ring->Cursor = Ring->Cursor + 1 >= int32_t(Ring->Times.size()) ? 0 : Ring->Cursor + 1;
}

float LatestSighting(const FNavSightingLog& Log, const AActor* Actor)
{
    float Latest = -999.0f;
    for (const FNavSightingRing& Ring : Log.Rings)
    {
        // A null actor asks for the latest sighting over all rings in use. With nothing to look
        // at, -999 is returned.
        if (!Ring.Actor || (Actor && Ring.Actor != Actor))
            continue;
        for (float Time : Ring.Times)
            Latest = std::max(Latest, Time);
    }
    return Latest;
}

void NotifyPawnSeen(const FAIKBPawnEntry& Entry, bool LogSightings)
{
    UAIKnowledgeBase* Kb = Entry.Owner;
    if (!LogSightings || !Kb || !Kb->NavMesh)
        return;
    if (const auto* Own = Cast<ANPCPawn>(Kb->OwnPawn()); Own && Own->LogsSightings)
        LogSightingsNear(Entry, *Kb, *Kb->NavMesh);
}

void LogSightingsNear(const FAIKBPawnEntry& Entry, UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    AActor* Actor = Entry.Object;
    const float Now = Kb.Now;
    const float Radius = GAISightingTuning.Radius;
    FNavRuntimeScope Scope(Mesh);
    const auto RouteRecord = [&](FAIKBEntry* Point) -> FNavRoutePoint*
    {
        // Turns the nearest entry into its mesh record; no entry, or an index outside the array,
        // gives null, which both users test.
        const int32_t Index = RecordIndexOf(Point);
        return Index >= 0 && Index < Mesh.RoutePoints.Num() ? &Mesh.RoutePoints[Index] : nullptr;
    };

    // Covers a pawn in alert state 2 and one that left it recently: with a window of 3 and a loss
    // at 20, logging goes on until 23.
    if (GetAlertState(Entry) == 2 || Now - Entry.LostTime <= GAISightingTuning.Window)
    {
        FNavRoutePoint* Point = RouteRecord(NearestWithin(Kb, AIKB_RoutePoint, Entry.Location, Radius));
        if (Point && Now - LatestSighting(Point->ChaseLog, Actor) > GAISightingTuning.Interval)
            RecordSighting(Point->ChaseLog, Actor, Now, 10, 3);
    }
    if (GetEntryActorValue(Entry) >= 100.0f)
    {
        FNavRoutePoint* Point = RouteRecord(NearestWithin(Kb, AIKB_RoutePoint, Entry.Location, Radius));
        if (Point && DueForSighting(Point->ThreatLog, Actor, Now))
            RecordSighting(Point->ThreatLog, Actor, Now, 10, 3);
    }
    if (const int32_t Group = GetGroup(Entry); Group != 0)
    {
        FNavObjectivePoint* Objective = ObjectivePointOfGroup(Mesh, Group);
        // Searched around the observer's own location, while the route points above are searched
        // around the seen pawn.
        const int32_t Spot = RecordIndexOf(NearestWithin(Kb, AIKB_Spot18, Kb.Snapshot.SelfLocation, Radius));
        if (Objective && Spot >= 0 && DueForSighting(Objective->SightingLog, Actor, Now))
            RecordSighting(Objective->SightingLog, Actor, float(Spot), 4, 3);
    }
}

void MarkSeenFromNearby(APawn* Pawn, FNavRoutePoint& Point, float Time)
{
    // The limit is a squared distance: 1000000 stands for 1000 units, and a pawn exactly that far
    // away is already out.
    if (!Pawn || (Pawn->msPosition.Location - Point.Location).SizeSquared() >= 1000000.0f)
        return;
    const FNavObservation* Observation = FindOrAddObservation(Point.Observations, Pawn);
    if (Observation && (Observation->Flags & FNavObservation::ClearLine))
        Point.LastSeenTime = Time;
}

void RefreshActorRecords(UAIKnowledgeBase& Kb)
{
    // Without a rules object the team check is on, the opposite default to
    // CarriedObjectivesRuleOn.
    const bool CheckTeam = !GAIObjectiveRules || GAIObjectiveRules->TrustChecksTeam();
    Kb.UntrustedActors = 0;
    for (FAIKBActorRecord& Record : Kb.ActorRecords)
    {
        UpdateTrust(Record, Kb, Record.Actor, CheckTeam);
        // A freed record (its actor destroyed) is nobody to distrust.
        if (CheckTeam && Record.Trusted == 0 && Record.Actor)
            ++Kb.UntrustedActors;
    }
}

void RefreshTeamAlert(UAIKnowledgeBase& Kb)
{
    // Two untrusted actors settle the matter: the enemies are not examined, and the foreign claim
    // is reset so that no old value lingers.
    if (Kb.UntrustedActors >= 2)
    {
        Kb.SeveralAlertedEnemies = 1;
        Kb.HighestForeignClaim = 0.0f;
        return;
    }
    // Pawns are collected, not just counted, because one enemy may have several entries and must
    // count once.
    std::vector<const AActor*> Alerted;
    for (const auto& Entry : Kb.Rows[AIKB_EnemyPawn])
    {
        const auto* Pawn = Cast<APawn>(Entry->Object);
        // Enemies run by an AI controller are left out; a pawn without a controller still counts.
        if (!Entry->IsKnown() || !Pawn || (Pawn->Controller && Cast<AAIController>(Pawn->Controller)))
            continue;
        const float Value = GetEntryActorValue(*Entry);
        // From 100 the value alone is enough; from 90 up to 100 the pawn must also be in alert
        // state 2. At 95 in state 1 it does not count.
        if ((Value >= 100.0f || (Value >= 90.0f && GetAlertState(*Entry) == 2)) &&
            std::find(Alerted.begin(), Alerted.end(), Pawn) == Alerted.end())
            Alerted.push_back(Pawn);
    }
    // Stays 0 when no spot is claimed by anyone else. Scores are scaled so that 32768 is 1.0,
    // which makes a claim of 16384 count as 0.5.
    float Highest = 0.0f;
    for (const auto& Entry : Kb.Rows[AIKB_Spot19])
        if (Entry->Cause && Entry->Cause != Kb.Controller)
            Highest = std::max(Highest, float(Entry->CauseScore) * (1.0f / 32768.0f));
    Kb.SeveralAlertedEnemies = Alerted.size() > 1 ? 1 : 0;
    Kb.HighestForeignClaim = Highest;
}
