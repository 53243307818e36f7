// The navigation mesh object and the reset operations of its level points.

#include "ai/nav/NavMesh.h"

#include "ai/nav/NavMeshFormat.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"

#include <algorithm>
#include <cmath>

// Keeps the mesh's lifecycle (load, empty, reset of level points) and the run-time tables that
// several AIs share. Point location goes through an index that is built on demand under its own
// mutex and published by an atomic pointer, so readers of a current index take no lock. The pawn
// list and the shared path lengths are both addressed by slot, and their functions take the
// runtime lock themselves. RegisterAIPawn hands out the slot that the other calls expect.
MG_IMPLEMENT_CLASS(UNavMesh)

void FNavRoutePoint::ResetRecord()
{
    LastSeenTime = -999.0f;
    RunState = 0;
}

void FNavSpot::ResetRecord(APawn*)
{
    LastSeenTime = -999.0f;
    Stamp = -1.0f;
}

float FNavSpot::DueWeight() const
{
    // A percentage turned into a fraction and held to 0-1: 25 gives 0.25, 250 gives 1.0.
    return std::clamp(float(Param1) / 100.0f, 0.0f, 1.0f);
}

float FNavSpot::DuePeriod() const
{
    // NaN and infinities become 0; a negative period passes through unchanged.
    return std::isfinite(Param3) ? Param3 : 0.0f;
}

void FNavSpotEx::ResetRecord(APawn* Unused)
{
    FNavSpot::ResetRecord(Unused);
    Current3A = Param3;
    Current3B = Param3;
}

void UNavMesh::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    FString Problem;
    if (!SerializeNavMeshData(Ar, *this, &Problem))
        ObjectWarning(NAME_Warning, u"Navigation mesh %s refused: %s", GetPathText(), *Problem);
}

void UNavMesh::EmptyNavigationData()
{
    FNavRuntimeScope Scope(*this);
    RoutePoints.Empty();
    Spots18.Empty();
    Spots20.Empty();
    Spots19.Empty();
    Zones.Empty();
    RegionGroups.Empty();
    MacroNodes.Empty();
    Vertices.Empty();
    Triangles.Empty();
    TrianglePairs.Empty();
    AreaCache.Empty();
    ObjectivePoints.clear();
    AIPawns.clear();
    SharedPathLengths.clear();
    AreaCacheKeep = 0;
    VisibilityCategory = 0;
    VisibilityIndex = 0;
    // Forces a fresh build even if refilled arrays land at the same addresses with the same sizes.
    // The old index stays in PointIndexes, so references already handed out remain valid.
    CurrentPointIndex.store(nullptr, std::memory_order_release);
    MarkNavigationChanged();
}

const FNavPointIndex& UNavMesh::PointIndex() const
{
    const FNavPointIndex* Index = CurrentPointIndex.load(std::memory_order_acquire);
    if (Index && Index->BuiltFrom(Vertices.GetData(), Vertices.Num(), Triangles.GetData(), Triangles.Num()))
        return *Index;
    std::lock_guard<std::mutex> Guard(PointIndexLock);
    // Looks again under the lock: a thread that waited here finds the index the previous holder
    // built and need not build a second one.
    Index = CurrentPointIndex.load(std::memory_order_acquire);
    if (Index && Index->BuiltFrom(Vertices.GetData(), Vertices.Num(), Triangles.GetData(), Triangles.Num()))
        return *Index;
    return BuildPointIndexLocked();
}

void UNavMesh::RebuildPointIndex()
{
    std::lock_guard<std::mutex> Guard(PointIndexLock);
    // Builds without asking BuiltFrom, which would not notice coordinates changed in place.
    BuildPointIndexLocked();
    MarkNavigationChanged();
}

uint64_t NewNavRevision()
{
    // 0 is never handed out: an untouched cost map keeps it.
    static std::atomic<uint64_t> Next{1};
    // Relaxed order is enough: the counter only has to give distinct numbers and publishes no
    // other data.
    return Next.fetch_add(1, std::memory_order_relaxed);
}

const FNavPointIndex& UNavMesh::BuildPointIndexLocked() const
{
    auto Built = std::make_unique<FNavPointIndex>();
    Built->Build(Vertices.GetData(), Vertices.Num(), Triangles.GetData(), Triangles.Num());
    const FNavPointIndex* Index = Built.get();
    // Ownership is settled before the pointer is published. Growth of the vector moves the owning
    // pointers, not the indexes, so earlier references hold.
    PointIndexes.push_back(std::move(Built));
    CurrentPointIndex.store(Index, std::memory_order_release);
    return *Index;
}

FNavObservation* FindOrAddObservation(TArray<FNavObservation>& Observations, APawn* Pawn)
{
    for (FNavObservation& Observation : Observations)
        if (Observation.Pawn == Pawn)
            return &Observation;
    FNavObservation Added;
    Added.Pawn = Pawn;
    // The pointer leads into the array's storage, so a later append may invalidate it.
    return &Observations[Observations.AddItem(Added)];
}

int32_t RegisterAIPawn(UNavMesh& Mesh, const APawn* Pawn, int32_t Slot)
{
    FNavRuntimeScope Scope(Mesh);
    if (Slot < 0 || size_t(Slot) >= Mesh.AIPawns.size())
    {
        // Slot -1, or 5 in a list of three, becomes 3, the new last place.
        Slot = int32_t(Mesh.AIPawns.size());
        Mesh.AIPawns.emplace_back();
    }
    Mesh.AIPawns[size_t(Slot)].Pawn = Pawn;
    // A pawn taking over a slot must not inherit its predecessor's distance.
    Mesh.AIPawns[size_t(Slot)].TargetPathLength = -1.0f;
    return Slot;
}

void SetAIPawnTargetPathLength(UNavMesh& Mesh, int32_t Slot, float Length)
{
    FNavRuntimeScope Scope(Mesh);
    if (Slot >= 0 && size_t(Slot) < Mesh.AIPawns.size())
        Mesh.AIPawns[size_t(Slot)].TargetPathLength = Length;
}

bool FindAIPawn(const UNavMesh& Mesh, const void* Pawn, int32_t& Slot, float& TargetPathLength)
{
    FNavRuntimeScope Scope(Mesh);
    // A null pawn skips the loop, so it cannot match a slot whose pawn is null. On false both
    // outputs keep their values.
    for (size_t I = 0; Pawn && I < Mesh.AIPawns.size(); ++I)
        if (static_cast<const void*>(Mesh.AIPawns[I].Pawn) == Pawn)
        {
            Slot = int32_t(I);
            TargetPathLength = Mesh.AIPawns[I].TargetPathLength;
            return true;
        }
    return false;
}

void PublishSharedPathLength(UNavMesh& Mesh, const FNavSharedPointKey& Key, int32_t Slot, float Length)
{
    if (Slot < 0)
        return;
    FNavRuntimeScope Scope(Mesh);
    std::vector<float>& Lengths = Mesh.SharedPathLengths[Key];
    if (Lengths.size() <= size_t(Slot))
        Lengths.resize(size_t(Slot) + 1, -1.0f);
    Lengths[size_t(Slot)] = Length;
}

float SharedPathLength(const UNavMesh& Mesh, const FNavSharedPointKey& Key, int32_t Slot)
{
    FNavRuntimeScope Scope(Mesh);
    // Looks up with find, so asking about an unknown point adds no entry.
    const auto Found = Mesh.SharedPathLengths.find(Key);
    if (Slot < 0 || Found == Mesh.SharedPathLengths.end() || size_t(Slot) >= Found->second.size())
        return -1.0f;
    return Found->second[size_t(Slot)];
}
