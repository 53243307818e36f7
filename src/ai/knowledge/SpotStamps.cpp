// The visit stamps of the level's spots (see the header).

#include "ai/knowledge/SpotStamps.h"

#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/KnowledgeEntry.h"
#include "ai/nav/NavMesh.h"
#include "game/devices/SpyMove.h"

#include <algorithm>
#include <cmath>

namespace
{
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

FAIKBSpotTiming* MutableTiming(FAIKBEntry& Entry)
{
    return const_cast<FAIKBSpotTiming*>(SpotTimingOf(Entry));
}
} // namespace

const FNavSpot* SpotRecordOf(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry)
{
    return SpotRecord(Kb.NavMesh, Entry);
}

const FAIKBSpotTiming* SpotTimingOf(const FAIKBEntry& Entry)
{
    if (const auto* Typed = dynamic_cast<const FAIKBTypedEntry*>(&Entry))
        return Typed->Type == AIKB_Spot18 || Typed->Type == AIKB_Spot20 ? &Typed->Spot : nullptr;
    if (const auto* Contested = dynamic_cast<const FAIKBSpot19Entry*>(&Entry))
        return &Contested->Spot;
    return nullptr;
}

FAISpotTuning ReadSpotTuning(const UAIKnowledgeBase& Kb, const FAIKBEntry& Entry, bool UseAltPeriod)
{
    FAISpotTuning Out;
    const FNavSpot* Spot = SpotRecordOf(Kb, Entry);
    if (!Spot)
        return Out;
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
        if (Entry.get() != Pursued)
        {
            Timing->SpotFresh = 0;
            continue;
        }
        if ((Entry->GetLocation() - Self).SizeSquared() >= 22500.0f)
            continue;
        if (Spot->Stamp == -1.0f || Timing->SpotFresh == 0)
            Spot->Stamp = Kb.Now;
        Timing->SpotFresh = 1;
    }
    for (const int32_t Type : {int32_t(AIKB_Spot18), int32_t(AIKB_Spot20), int32_t(AIKB_Spot19)})
        for (auto& Entry : Kb.Rows[size_t(Type)])
            if (const FNavSpot* Spot = SpotRecord(Mesh, *Entry))
                if (FAIKBSpotTiming* Timing = MutableTiming(*Entry))
                    Timing->SpotTime = Spot->Stamp;
}

void UpdateLookPoints(UAIKnowledgeBase& Kb)
{
    UNavMesh* Mesh = Kb.NavMesh;
    if (!Mesh)
        return;
    FNavRuntimeScope Scope(*Mesh);
    const FVector Eye = Kb.Snapshot.EyeLocation;
    for (auto& Entry : Kb.Rows[AIKB_RoutePoint])
    {
        auto* Point = dynamic_cast<FAIKBTypedEntry*>(Entry.get());
        if (!Point || Point->RecordIndex < 0 || Point->RecordIndex >= Mesh->RoutePoints.Num())
            continue;
        Point->LookPointTime = Mesh->RoutePoints[Point->RecordIndex].LastSeenTime;
        Point->LookPointRange = (Point->GetLocation() - Eye).Length();
    }
}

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
