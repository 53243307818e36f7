// The knowledge a mercenary starts a level with.

#include "ai/knowledge/KnowledgePopulation.h"

#include "ai/controller/AIController.h"
#include "ai/knowledge/ActorRecords.h"
#include "ai/knowledge/DoorEntry.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/knowledge/PathRequests.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"

#include <algorithm>
#include <string>

namespace
{
template <class TEntry>
TEntry* MakeEntry(UAIKnowledgeBase& Kb, AActor* Object, int32_t Type, int32_t Value = 0)
{
    return static_cast<TEntry*>(Kb.Entry(Type, CreateKnowledgeEntry(Kb, Object, Type, Value)));
}

// Whether the actor's class or one of its super classes has the name (the
// objectives are the game's classes: known here by name only).
bool IsOfClassNamed(const AActor* Actor, const char16_t* Name)
{
    for (const UClass* Class = Actor ? Actor->GetClass() : nullptr; Class; Class = Class->GetSuperClass())
        if (std::u16string(Class->GetName()) == Name)
            return true;
    return false;
}

// The level's navigation points as entries of their rows.
void AddLevelPoints(UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    for (int32_t I = 0; I < Mesh.RoutePoints.Num(); ++I)
    {
        FNavRoutePoint& Point = Mesh.RoutePoints[I];
        auto* Entry = MakeEntry<FAIKBTypedEntry>(Kb, nullptr, AIKB_RoutePoint);
        Entry->Location = Point.Location;
        Entry->Persistent = 1;
        Entry->RecordIndex = I;
        Entry->RecordParam = Point.Param2;
        Point.LastSeenTime = -99.0f;
    }
    const auto AddSpots = [&](auto& List, int32_t Type)
    {
        for (int32_t I = 0; I < List.Num(); ++I)
        {
            FAIKBEntry* Entry = Kb.Entry(Type, CreateKnowledgeEntry(Kb, nullptr, Type, 0));
            Entry->Location = List[I].Location;
            Entry->Persistent = 1;
            // The level's spots are facts of the map: the decision network
            // lists them like any confirmed knowledge.
            if (Type != AIKB_Zone)
                Entry->SetAwareness(true);
            if (auto* Typed = dynamic_cast<FAIKBTypedEntry*>(Entry))
                Typed->RecordIndex = I;
            else if (auto* Spot = dynamic_cast<FAIKBSpot19Entry*>(Entry))
                Spot->RecordIndex = I;
        }
    };
    AddSpots(Mesh.Spots18, AIKB_Spot18);
    AddSpots(Mesh.Spots19, AIKB_Spot19);
    AddSpots(Mesh.Spots20, AIKB_Spot20);
    AddSpots(Mesh.Zones, AIKB_Zone);
    // A grenade spot's first data word names the region whose value a
    // throw from it takes. It stays out of use until a sighting reports it.
    for (const auto& Entry : Kb.Rows[AIKB_Zone])
        if (auto* Spot = dynamic_cast<FAIKBTypedEntry*>(Entry.get());
            Spot && Spot->RecordIndex >= 0 && Spot->RecordIndex < Mesh.Zones.Num())
        {
            Spot->Frag.RegionIndex = Mesh.Zones[Spot->RecordIndex].Data[0];
            Spot->Frag.Active = 0;
        }
}

// Every lasting entry is placed on the mesh once; its triangle never moves.
void LocateEntries(UAIKnowledgeBase& Kb, UNavMesh& Mesh)
{
    FNavRuntimeScope Scope(Mesh);
    for (int32_t Type = 0; Type < AIKB_NumTypes; ++Type)
    {
        if (Type == AIKB_RoutePoint || Type == AIKB_SpyMoveDetection)
            continue;
        for (auto& Entry : Kb.Rows[size_t(Type)])
        {
            if (Type == AIKB_Interactive && !Entry->Object)
                continue;
            FAIPathInfo& Info = *Entry->GetPathInfo(Kb.RegistryIndex);
            Info.Located = 1;
            const FVector At = Entry->GetNavLocation();
            int32_t Triangle = FindTriangle(Mesh, At, -1);
            Info.ReachablePoint = At;
            if (Triangle < 0)
                Triangle = FindNearestPointOnMesh(Mesh, At, -1, 90.0f, 0, false, Info.ReachablePoint);
            Info.Triangle = Triangle;
        }
    }
}
} // namespace

void PopulateKnowledge(UAIKnowledgeBase& Kb)
{
    AAIController* Controller = Kb.Controller;
    if (!Controller)
        return;
    Kb.NavMesh = GetLevelNavMesh(Controller->OwningLevel);
    Kb.SnapshotControllerState();
    APawn* Own = Controller->Pawn;
    // The knowledge base keeps its slot in the level's AI pawn list when its
    // controller takes a new pawn.
    if (Kb.NavMesh && Own)
    {
        Kb.RegistryIndex = RegisterAIPawn(*Kb.NavMesh, Own, Kb.Registered ? Kb.RegistryIndex : -1);
        Kb.Registered = 1;
    }

    // The teammates are told about as seen, every other pawn gets its
    // tactical record (each reset: the pawns change).
    ALevelInfo* Info = Controller->Level;
    int32_t Steps = 0;
    for (AController* Other = Info ? Info->ControllerList : nullptr; Other && Steps < 65536;
         Other = Other->NextController, ++Steps)
    {
        APawn* Pawn = Other->Pawn;
        if (!Pawn || Pawn == Own)
            continue;
        if (StimulusRowFor(Kb, Pawn, 0, FVector()) != AIKB_EnemyPawn)
            Kb.PostStimulus(Pawn, Pawn->msPosition.Location, 1.0f, 32);
        else
            FindOrAddActorRecord(Pawn, Kb);
    }
    if (Kb.Populated)
        return;
    Kb.Populated = 1;

    MakeEntry<FAIKBEntry>(Kb, nullptr, AIKB_Interactive);
    if (ULevel* Level = Controller->OwningLevel)
    {
        for (AActor* Actor : Level->Actors[ActorList_All].Actors)
        {
            if (Actor && !Actor->IsBeingDeleted() && IsOfClassNamed(Actor, u"Door"))
            {
                PlaceDoorEntry(Kb, CreateKnowledgeEntry(Kb, Actor, AIKB_Door, DoorEntryValue));
                continue;
            }
            if (Actor && !Actor->IsBeingDeleted() && IsOfClassNamed(Actor, u"ECC"))
            {
                PlaceInteractionEntry(Kb, AIKB_ECC, CreateKnowledgeEntry(Kb, Actor, AIKB_ECC, 0), 0.0f);
                continue;
            }
            if (!IsOfClassNamed(Actor, u"Objective") || Actor->IsBeingDeleted() ||
                IsOfClassNamed(Actor, u"Objective_FlagDropZone"))
                continue;
            FAIKBEntry* Entry = MakeEntry<FAIKBEntry>(Kb, Actor, AIKB_Objective);
            Entry->Location = Actor->msPosition.Location;
        }
    }
    if (UNavMesh* Mesh = Kb.NavMesh; Mesh && Mesh->NumTriangles() > 0)
    {
        AddLevelPoints(Kb, *Mesh);
        LocateEntries(Kb, *Mesh);
        FNavRuntimeScope Scope(*Mesh);
        AddObjectivePoints(*Mesh, Kb);
    }
    MeasureObjectiveDistances(Kb);
}

void MeasureObjectiveDistances(UAIKnowledgeBase& Kb)
{
    Kb.ObjectiveDistanceMin = Kb.ObjectiveDistanceMid = -1.0f;
    const auto& Objectives = Kb.Rows[AIKB_Objective];
    float Min = -1.0f, Max = -1.0f;
    for (size_t A = 0; A < Objectives.size(); ++A)
    {
        for (size_t B = A + 1; B < Objectives.size(); ++B)
        {
            FAIKBEntry* Pair[2] = {Objectives[A].get(), Objectives[B].get()};
            for (FAIKBEntry* Entry : Pair)
            {
                FAIPathInfo& Info = *Entry->GetPathInfo(Kb.RegistryIndex);
                if (Info.TrianglePath.Num() == 0)
                {
                    // Never searched yet: no "unreachable, not moved" to keep.
                    Info.PathLength = 0.0f;
                    Info.ResolvedThisStep = 0;
                    ResolveAIPathRequest(Kb, Info, Entry->GetNavLocation());
                }
            }
            for (int32_t Way = 0; Way < 2; ++Way)
            {
                float Distance = -1.0f;
                PathDistanceBetween(Pair[Way], Pair[1 - Way], Distance, Kb);
                if (Distance < 0.0f)
                    continue;
                Min = Min < 0.0f ? Distance : std::min(Min, Distance);
                Max = std::max(Max, Distance);
            }
        }
    }
    if (Min < 0.0f)
        return;
    Kb.ObjectiveDistanceMin = Min;
    Kb.ObjectiveDistanceMid = Min + (Max - Min) * 0.5f;
}
