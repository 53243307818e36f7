// Queries of the knowledge and its side tables.

#include "ai/knowledge/KnowledgeQueries.h"

#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "engine/actor/ControllerRecords.h"

#include <algorithm>

namespace
{
// One remembered value of an actor and the level time it was added. The actor pointer is just a
// key: LookupLevelCache compares it and nothing here reads through it.
struct FAILevelCacheRecord
{
    const AActor* Actor = nullptr;
    float Value = 0.0f;
    float Time = 0.0f;
};
std::vector<FAILevelCacheRecord> LevelCache;

constexpr size_t MaxActorTriangles = 100;
constexpr size_t MaxTrailPoints = 15;

// Gone means a pawn whose health is 0 or less, or an entry whose alert state is 3. An entry that
// is no FAIKBPawnEntry is not gone, whatever its object.
bool IsGoneFriend(const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    const auto* Object = Cast<APawn>(Entry.Object);
    return Pawn && ((Object && Object->Health <= 0) || GetAlertState(Entry) == 3);
}

bool IsSticky(const FAIKBEntry& Entry)
{
    const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Entry);
    return Pawn && Pawn->Sticky != 0;
}

void CollectRow(std::vector<FAIKBEntry*>& Out, const UAIKnowledgeBase& Kb, int32_t Row, bool LeaveOutGone)
{
    // Kinds arrive here unchecked from CollectEntriesOfKinds, so a number without a row adds
    // nothing instead of indexing past Rows.
    if (Row < 0 || Row >= AIKB_NumTypes)
        return;
    for (const auto& Entry : Kb.Rows[size_t(Row)])
        if (Entry->IsKnown() && Entry->IsConfirmed() && !(LeaveOutGone && IsGoneFriend(*Entry)) &&
            !(Row == AIKB_EnemyPawn && IsSticky(*Entry)))
            Out.push_back(Entry.get());
}
} // namespace

bool FindInRow(int32_t Row, const AActor* Actor, FAIKBEntry*& OutEntry, const UAIKnowledgeBase& Kb)
{
    OutEntry = nullptr;
    // Entries made for level points have a null Object, so a null actor must be turned away here
    // or it would match the first of them.
    if (!Actor || Row < 0 || Row >= AIKB_NumTypes)
        return false;
    for (const auto& Entry : Kb.Rows[size_t(Row)])
        if (Entry->Object == Actor)
        {
            OutEntry = Entry.get();
            return true;
        }
    return false;
}

void CollectEntriesOfKinds(std::vector<FAIKBEntry*>& Out, const UAIKnowledgeBase& Kb, const std::vector<int32_t>& Kinds)
{
    for (int32_t Kind : Kinds)
    {
        // 15 stands for two rows, read one after the other. Nothing removes duplicates: asking for
        // 15 together with one of the friend rows appends that row's entries twice.
        if (Kind == 15)
        {
            CollectRow(Out, Kb, AIKB_FriendNPC, true);
            CollectRow(Out, Kb, AIKB_FriendPlayer, true);
        }
        else
            CollectRow(Out, Kb, Kind, Kind == AIKB_FriendNPC || Kind == AIKB_FriendPlayer);
    }
}

void QueryKnowledgeByType(std::vector<FAIKBEntry*>& Out, const UAIKnowledgeBase& Kb, int32_t Kind)
{
    // Unlike CollectEntriesOfKinds, which appends, this starts from an empty list.
    Out.clear();
    CollectEntriesOfKinds(Out, Kb, {Kind});
}

bool FindEntryOfActorWithValue(const AActor* Actor, const UAIKnowledgeBase& Kb, int32_t Value, FAIKBEntry*& OutEntry)
{
    OutEntry = nullptr;
    // A null actor gets row -1, which the range check below rejects together with an actor that
    // has no row.
    const int32_t Row = Actor ? KnowledgeTypeOfActor(Actor, Kb) : -1;
    if (Row < 0 || Row >= AIKB_NumTypes)
        return false;
    for (const auto& Entry : Kb.Rows[size_t(Row)])
        if (const auto* Interaction = dynamic_cast<const FAIKBInteractionEntry*>(Entry.get());
            Interaction && Entry->Object == Actor && Interaction->InteractionValue == Value)
        {
            OutEntry = Entry.get();
            return true;
        }
    return false;
}

int32_t CollectEntriesOfActor(const UAIKnowledgeBase& Kb, std::vector<FAIKBEntry*>& Out, const AActor* Actor)
{
    // Entries are taken whether or not they are known and confirmed, unlike in CollectRow. Out
    // keeps what it held, and the count covers just the entries added here.
    const int32_t Row = Actor ? KnowledgeTypeOfActor(Actor, Kb) : -1;
    if (Row < 0 || Row >= AIKB_NumTypes)
        return 0;
    int32_t Count = 0;
    for (const auto& Entry : Kb.Rows[size_t(Row)])
        if (Entry->Object == Actor)
        {
            Out.push_back(Entry.get());
            ++Count;
        }
    return Count;
}

void ListSpaceSamples(std::vector<FAIKBLookDirection*>& Out, UAIKnowledgeBase& Kb)
{
    // The pointers lead into Kb.LookDirections itself, so a change made through them changes the
    // knowledge base.
    Out.clear();
    for (FAIKBLookDirection& Direction : Kb.LookDirections)
        Out.push_back(&Direction);
}

FAIKBEntry* FindRoutePointNear(float Radius, const UAIKnowledgeBase& Kb, const FVector& Point)
{
    FAIKBEntry* Nearest = nullptr;
    float Best = 0.0f;
    const float Half = Radius * 0.5f;
    for (const auto& Entry : Kb.Rows[AIKB_RoutePoint])
    {
        const float Distance = (Entry->GetLocation() - Point).SizeSquared();
        // The first point close enough ends the search even if a later one is nearer. With Radius
        // 200, Half is 100 and a squared distance up to 10000 is accepted. Without such a point
        // the nearest is returned, and null for an empty row.
        if (Distance <= Half * Half)
            return Entry.get();
        if (!Nearest || Distance < Best)
        {
            Nearest = Entry.get();
            Best = Distance;
        }
    }
    return Nearest;
}

FAIKBEntry* FindSpot19Near(const UAIKnowledgeBase& Kb, const FVector& Point, float Radius)
{
    for (const auto& Entry : Kb.Rows[AIKB_Spot19])
        if ((Entry->GetLocation() - Point).SizeSquared() <= Radius * Radius)
            return Entry.get();
    return nullptr;
}

void CountSpotters(UAIKnowledgeBase& Kb)
{
    for (const auto& Entry : Kb.Rows[AIKB_EnemyPawn])
    {
        auto* Pawn = dynamic_cast<FAIKBPawnEntry*>(Entry.get());
        if (!Pawn || Pawn->SpotCounted || !Pawn->PerceivedNow || !(Pawn->StimulusFlags & 1) || !Pawn->IsConfirmed())
            continue;
        // The mark is set before the player is looked up, so an entry whose pawn has no
        // PlayerReplicationInfo is also passed over while the mark stands.
        Pawn->SpotCounted = 1;
        if (const auto* Enemy = Cast<APawn>(Pawn->Object); Enemy && Enemy->PlayerReplicationInfo)
            ++Enemy->PlayerReplicationInfo->SpottedCount;
    }
}

void AddActorTriangle(UAIKnowledgeBase& Kb, const AActor* Actor, int32_t Triangle)
{
    std::vector<int32_t>& Triangles = Kb.ActorTriangles[Actor];
    Triangles.push_back(Triangle);
    // The oldest triangle stands at the front and makes room for the 101st. Repeated triangles are
    // kept, each taking a place.
    if (Triangles.size() > MaxActorTriangles)
        Triangles.erase(Triangles.begin());
}

bool ActorTriangleKnown(const UAIKnowledgeBase& Kb, int32_t Triangle, const AActor* Actor)
{
    const auto Found = Kb.ActorTriangles.find(Actor);
    return Found != Kb.ActorTriangles.end() &&
           std::find(Found->second.begin(), Found->second.end(), Triangle) != Found->second.end();
}

float ActorTriangleRecency(const UAIKnowledgeBase& Kb, int32_t Triangle, const AActor* Actor)
{
    const auto Found = Kb.ActorTriangles.find(Actor);
    if (Found == Kb.ActorTriangles.end() || Found->second.empty())
        return 0.0f;
    const std::vector<int32_t>& Triangles = Found->second;
    const size_t Count = Triangles.size();
    // The scan runs from the newest place back, so a repeated triangle counts by its latest visit.
    // With {7, 3, 7, 9}, triangle 7 is found at place 2 and gives 1 - 2/4 = 0.5, while 9 gives
    // 0.25. The test comes before the decrement, so place 0 is looked at and the unsigned index
    // stops there.
    for (size_t J = Count; J-- > 0;)
        if (Triangles[J] == Triangle)
            return 1.0f - float(J) / float(Count);
    return 0.0f;
}

void ForgetActorTriangles(const AActor* Actor, UAIKnowledgeBase& Kb)
{
    Kb.ActorTriangles.erase(Actor);
}

void AddTrailPoint(UAIKnowledgeBase& Kb, const AActor* Key, const FVector& Point)
{
    FAIActorTrail& Trail = Kb.ActorTrails[Key];
    // StepSum is kept equal to the sum of the squared steps between the stored points, so
    // IsLoitering need not walk the trail. The first point has no step to add.
    if (!Trail.Points.empty())
        Trail.StepSum += (Point - Trail.Points.back()).SizeSquared();
    Trail.Points.push_back(Point);
    if (Trail.Points.size() > MaxTrailPoints)
    {
        // The step to the dropped point must leave the sum while both its ends are still stored.
        // For points at 0, 10 and 30 on one axis the sum is 500, and 400 once the first is gone.
        Trail.StepSum -= (Trail.Points[1] - Trail.Points[0]).SizeSquared();
        Trail.Points.erase(Trail.Points.begin());
    }
}

bool IsLoitering(const AActor* Key, const UAIKnowledgeBase& Kb)
{
    const auto Found = Kb.ActorTrails.find(Key);
    // The steps are squared before they are summed: 14 steps of 200 give 560000 and count as
    // loitering, 14 of 220 give 677600 and do not. As a trail holds at most 15 points, a
    // TrailMinPoints of 15 or more makes this false.
    return Found != Kb.ActorTrails.end() && int32_t(Found->second.Points.size()) > Kb.TrailMinPoints &&
           Found->second.StepSum < 640000.0f;
}

void ClearTrail(const AActor* Key, UAIKnowledgeBase& Kb)
{
    const auto Found = Kb.ActorTrails.find(Key);
    if (Found == Kb.ActorTrails.end())
        return;
    Found->second.Points.clear();
    // The sum has to go with the points, or the steps of the old trail would count in the next
    // one.
    Found->second.StepSum = 0.0f;
}

bool LookupLevelCache(const AActor* Actor, float Now, float& OutValue)
{
    for (size_t I = 0; I < LevelCache.size();)
    {
        // Old records are erased on the way to the match, so the index stays put after an erase.
        // Records behind the match are not looked at in this call.
        if (Now - LevelCache[I].Time > 0.5f)
        {
            LevelCache.erase(LevelCache.begin() + std::ptrdiff_t(I));
            continue;
        }
        if (LevelCache[I].Actor == Actor)
        {
            OutValue = LevelCache[I].Value;
            return true;
        }
        ++I;
    }
    return false;
}

void AddLevelCache(const AActor* Actor, float Value, float Now)
{
    // An earlier record of the same actor is not replaced, and LookupLevelCache returns the
    // earlier one until it is too old.
    LevelCache.push_back({Actor, Value, Now});
}

void EmptyLevelCache()
{
    // Age alone does not remove a record stamped later than the current time, as when level time
    // starts again from zero; emptying the cache does.
    LevelCache.clear();
}
