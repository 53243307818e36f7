// The visit stamps of the level's spots (see the header).

#include "ai/knowledge/SpotStamps.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "game/devices/SpyMove.h"

#include <algorithm>
#include <cmath>

namespace
{
// Looks up a record with its index checked, so a negative or outdated RecordIndex gives null. The
// pointer leads into the mesh's own list, so a write through it changes the record itself, not a
// copy.
template <class TSpot>
TSpot* RecordAt(TArray<TSpot>& List, int32_t Index)
{
    return Index >= 0 && Index < List.Num() ? &List[Index] : nullptr;
}

// The record and timing of a spot entry; both null for other entries.
FNavSpot* SpotRecord(UNavMesh* Mesh, const FAIKBEntry& Entry)
{
    if (!Mesh)
        return nullptr;
    // Typed entries also serve other rows, such as route points and zones, whose RecordIndex
    // counts into a different list; the type has to be checked before the index is used.
    if (const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(&Entry))
    {
        if (Typed->Type == AIKB_Spot18)
            return RecordAt(Mesh->Spots18, Typed->RecordIndex);
        if (Typed->Type == AIKB_Spot20)
            return RecordAt(Mesh->Spots20, Typed->RecordIndex);
        return nullptr;
    }
    if (const auto* Contested = dynamic_cast<const FAIKBSpot19Entry*>(&Entry))
        return RecordAt(Mesh->Spots19, Contested->RecordIndex);
    return nullptr;
}

// The cast only gives back the write access the caller already has: Entry comes in non-const, and
// SpotTimingOf returns a pointer to a member inside it.
FAIKBSpotTiming* MutableTiming(FAIKBEntry& Entry)
{
    return const_cast<FAIKBSpotTiming*>(SpotTimingOf(Entry));
}
} // namespace

const FNavSpot* SpotRecordOf(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry)
{
    return SpotRecord(Kb.NavMesh, Entry);
}

// Accepts the same entry types as SpotRecord but needs no mesh, so an entry can have a timing
// while its record is null; code that uses both checks both.
const FAIKBSpotTiming* SpotTimingOf(const FAIKBEntry& Entry)
{
    if (const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(&Entry))
        return Typed->Type == AIKB_Spot18 || Typed->Type == AIKB_Spot20 ? &Typed->Spot : nullptr;
    if (const auto* Contested = dynamic_cast<const FAIKBSpot19Entry*>(&Entry))
        return &Contested->Spot;
    return nullptr;
}

// Param2 is read in two ways: as the alternative period of a Spot19 entry and as the fresh window
// of a Spot20 entry. UseAltPeriod has no effect on the other types, and an entry without a record
// gets the default tuning.
FAISpotTuning ReadSpotTuning(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry, bool UseAltPeriod)
{
    FAISpotTuning Out;
    const FNavSpot* Spot = SpotRecordOf(Kb, Entry);
    if (!Spot)
        return Out;
    // An infinite or NaN period becomes 0, so it can't spread through later arithmetic.
    const auto Finite = [](float X) { return std::isfinite(X) ? X : 0.0f; };
    Out.Weight = Spot->DueWeight();
    if (Entry.Type == AIKB_Spot19)
        Out.Period = float(UseAltPeriod ? Spot->Param2 : Spot->Param4);
    else
        Out.Period = Finite(Spot->Param3);
    if (Entry.Type == AIKB_Spot20)
        Out.FreshWindow = float(Spot->Param2);
    return Out;
}

// Stamps are written to the mesh records first and copied into the entries last. Spot19 records
// are only read here; their stamps are not set by this pass.
void UpdateSpotStamps(UAIKnowledgeBase& Kb)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh)
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector Self = Kb.Snapshot.SelfLocation;
    for (auto& Entry : Kb.Rows[AIKB_Spot18])
    {
        FNavSpot* Spot = SpotRecord(Mesh, *Entry);
        if (!Spot)
            continue;
        const float Radius = Spot->DueRadius();
        const bool Within = (Spot->Location - Self).SizeSquared() <= Radius * Radius;
        // The mask takes bits 1, 4 and 8: flags of 5 count as a sighting, flags of 2 alone do not.
        // Being within the radius is enough without any sighting.
        if (Within || (Entry->PerceivedNow && (Entry->StimulusFlags & 0x0D) != 0))
            Spot->Stamp = Kb.Now;
    }
    const FAIKBEntry* Pursued = Kb.Order.Target;
    for (auto& Entry : Kb.Rows[AIKB_Spot20])
    {
        FNavSpot* Spot = SpotRecord(Mesh, *Entry);
        FAIKBSpotTiming* Timing = MutableTiming(*Entry);
        if (!Spot || !Timing)
            continue;
        // Losing the target clears the flag, which makes the next arrival at this spot stamp it
        // again. With no target, that happens to every Spot20 entry.
        if (Entry.get() != Pursued)
        {
            Timing->SpotFresh = 0;
            continue;
        }
        // 22500 is 150 units squared. Stepping out of range leaves SpotFresh as it was, so coming
        // back while still pursuing the spot does not restart its stamp.
        if ((Entry->GetLocation() - Self).SizeSquared() >= 22500.0f)
            continue;
        // The stamp keeps the arrival time instead of following the clock: arriving at 40 and
        // still standing there at 41 leaves it at 40. A stamp of -1 is replaced even when the flag
        // is already set.
        if (Spot->Stamp == -1.0f || Timing->SpotFresh == 0)
            Spot->Stamp = Kb.Now;
        Timing->SpotFresh = 1;
    }
    // This has to follow both loops above, or the entries would carry the stamps of the previous
    // update.
    for (const int32_t Type : {int32_t(AIKB_Spot18), int32_t(AIKB_Spot20), int32_t(AIKB_Spot19)})
        for (auto& Entry : Kb.Rows[size_t(Type)])
            if (const FNavSpot* Spot = SpotRecord(Mesh, *Entry))
                if (FAIKBSpotTiming* Timing = MutableTiming(*Entry))
                    Timing->SpotTime = Spot->Stamp;
}

// Compares yaw and pitch separately, ignoring distance and obstacles. A zero offset or view has no
// direction and counts as not looking. Yaws of 65000 and 200 differ by 64800, which wraps to -736,
// so they are 736 units apart.
bool IsLookingAt(const FVector& Eye, const FVector& ViewDirection, const FVector& Point)
{
    const FVector Offset = Point - Eye;
    if (Offset.IsNullVector() || ViewDirection.IsNullVector())
        return false;
    const FRotator ToPoint = Offset.ToRotator();
    const FRotator View = ViewDirection.ToRotator();
    // Rotation units wrap at a full turn: compare the shorter way round.
    const auto Apart = [](int32_t A, int32_t B) { return std::abs(int32_t(int16_t(uint16_t(uint32_t(A - B))))); };
    return Apart(ToPoint.Yaw, View.Yaw) <= LookPointTurnTolerance &&
           Apart(ToPoint.Pitch, View.Pitch) <= LookPointTurnTolerance;
}

void UpdateLookPoints(UAIKnowledgeBase& Kb)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh)
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector Eye = Kb.Snapshot.EyeLocation;
    const FVector View = Kb.Snapshot.ViewDirection;
    for (auto& Entry : Kb.Rows[AIKB_RoutePoint])
    {
        auto* Point = dynamic_cast<FAIKBTypedEntry*>(Entry.get());
        if (!Point || Point->RecordIndex < 0 || Point->RecordIndex >= Mesh->RoutePoints.Num())
            continue;
        // The record is shared: a point one mercenary looked at is fresh
        // for its teammates too.
        FNavRoutePoint& Record = Mesh->RoutePoints[Point->RecordIndex];
        // The record is written before it is copied below, so a point looked at in this step shows
        // the current time in its entry at once.
        if (IsLookingAt(Eye, View, Point->GetLocation()))
            Record.LastSeenTime = Kb.Now;
        Point->LookPointTime = Record.LastSeenTime;
        Point->LookPointRange = (Point->GetLocation() - Eye).Length();
    }
}

// Compares every zone entry with every enemy entry and passes on sightings of enemies that are
// close by but in another navigation region than the spot.
void UpdateFragSpots(UAIKnowledgeBase& Kb)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh)
        return;
    FNavRuntimeScope Scope(*Mesh);
    // Prefers the triangle the pawn entry already holds and searches the mesh by location only
    // when that one is invalid. The result is -1 both off the mesh and on a triangle without a
    // region.
    const auto RegionOf = [Mesh](const FAIKBEntry& Enemy) -> int32_t
    {
        const auto* Pawn = dynamic_cast<const FAIKBPawnEntry*>(&Enemy);
        int32_t Triangle = Pawn ? Pawn->Triangle : -1;
        if (!Mesh->IsValidTriangle(Triangle))
            Triangle = FindTriangle(*Mesh, Enemy.GetLocation(), -1);
        if (!Mesh->IsValidTriangle(Triangle) || Mesh->Triangles[Triangle].Region == NavNoRegion)
            return -1;
        return Mesh->Triangles[Triangle].Region;
    };
    for (auto& Entry : Kb.Rows[AIKB_Zone])
    {
        auto* Spot = dynamic_cast<FAIKBTypedEntry*>(Entry.get());
        if (!Spot)
            continue;
        FAIKBFragSpot& Frag = Spot->Frag;
        for (const auto& Enemy : Kb.Rows[AIKB_EnemyPawn])
        {
            // One report for each sighting newer than the spot's last one.
            if (!Enemy->IsKnown() || !Enemy->IsConfirmed() || Enemy->LastPerceivedTime <= Frag.MarkTime)
                continue;
            // Height is left out of the distance, so an enemy on a floor far above or below can
            // still be within reach.
            const FVector Apart = Enemy->GetLocation() - Spot->GetLocation();
            if (Apart.X * Apart.X + Apart.Y * Apart.Y > FragReportReach * FragReportReach)
                continue;
            const int32_t Region = RegionOf(*Enemy);
            if (Region < 0 || Region == Frag.RegionIndex)
                continue; // on this side of the spot: a throw from there has nothing to reach
            // The spot takes the time and freshness of the sighting instead of Kb.Now, so an old
            // sighting does not pass for a new one. When several enemies qualify, the last one in
            // the row sets the final values.
            Frag.Report(Enemy->LastPerceivedTime);
            Spot->SetAwareness(true);
            Spot->LastPerceivedTime = Enemy->LastPerceivedTime;
            Spot->SetFreshness(Enemy->Freshness);
        }
    }
}

// An entry whose object is not a station, or is being deleted, keeps its previous StationValue.
void UpdateStationValues(UAIKnowledgeBase& Kb)
{
    for (auto& Entry : Kb.Rows[AIKB_SpyMoveStation])
    {
        auto* Typed = dynamic_cast<FAIKBTypedEntry*>(Entry.get());
        const auto* Station = Cast<ASpyMoveStation>(Entry->GetObject());
        if (Typed && Station && !Station->IsBeingDeleted())
            Typed->StationValue = Station->GetSpyScore();
    }
}
