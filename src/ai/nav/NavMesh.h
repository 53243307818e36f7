#pragma once
// UNavMesh (class "NavMesh" of package Engine): the walkable space of a level
// as the computer-controlled mercenaries know it. A triangle mesh over the
// floor with a region per triangle, a coarse graph of macro nodes between the
// regions, and five lists of level points that the knowledge bases turn into
// knowledge entries.
//
// The folder ai/nav holds the mesh and everything that reads it: the stored
// format (NavMeshFormat.h), point location and area queries
// (NavMeshQueries.h), the cost map and triangle search (NavCostMap.h,
// NavTriangleSearch.h), the hierarchical search over regions and macro nodes
// (NavHierarchicalSearch.h) and path smoothing (NavPathSmoothing.h).
//
// Threads: triangles, vertices, pairs, regions and macro nodes never change
// after loading, so any thread may read them without a lock. The run-time
// data (the area cache and its keep count, the level points' observation
// records, last-seen times and threat lists, the visibility cursors) is
// touched by the game thread and the AI thinking thread and is guarded by
// RuntimeLock: hold it (FNavRuntimeScope) around every access to it. The
// area query takes it itself when it uses the cache.

#include "ai/nav/NavMeshTypes.h"
#include "ai/nav/NavPointIndex.h"
#include "object/objects/Object.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ULevel;

class UNavMesh : public UObject
{
    MG_DECLARE_CLASS(UNavMesh, UObject, u"NavMesh")

public:
    UNavMesh() = default;

    // The object's own contents, then the navigation data (NavMeshFormat.h).
    // A stored mesh that fails its checks is refused: the stream's error flag
    // is set, a warning names the fault, and the mesh is left empty.
    void SerializeContents(FSerializer& Ar) override;

    // Empties every stored array (run-time lists included).
    void EmptyNavigationData();

    // The floor-plan grid of point location, built on first use and again
    // whenever the vertex or triangle array has been replaced or resized
    // since (changing coordinates in place is not noticed: the geometry is
    // fixed once loaded or built). Safe on any thread.
    const FNavPointIndex& PointIndex() const;
    // Builds the point index afresh: for whoever has just filled the arrays.
    void RebuildPointIndex();

    int32_t NumTriangles() const { return Triangles.Num(); }
    bool IsValidTriangle(int32_t Triangle) const { return Triangle >= 0 && Triangle < Triangles.Num(); }

    // Level points (stored).
    TArray<FNavRoutePoint> RoutePoints; // list A (knowledge type 17)
    TArray<FNavSpot> Spots18;           // list B (knowledge type 18)
    TArray<FNavSpot> Spots20;           // list C (knowledge type 20)
    TArray<FNavSpotEx> Spots19;         // list D (knowledge type 19)
    TArray<FNavZone> Zones;             // list E (knowledge type 23)

    // The level whose info actor supplies the level time (not stored).
    ULevel* Level = nullptr;

    // Per region index, its groups of macro nodes.
    TArray<TArray<FNavRegionGroup>> RegionGroups;
    TArray<FNavMacroNode> MacroNodes;
    TArray<FVector> Vertices;
    TArray<FNavTriangle> Triangles;
    TArray<FNavTrianglePair> TrianglePairs;

    // Run time (guarded by RuntimeLock).
    std::vector<FNavObjectivePoint> ObjectivePoints;
    TArray<FNavAreaCacheEntry> AreaCache;
    int32_t AreaCacheKeep = 0;      // leading cache entries that are never evicted (0: no eviction)
    int32_t VisibilityCategory = 0; // visibility time-slice cursor: position in the category order
    int32_t VisibilityIndex = 0;    // visibility time-slice cursor: next record

    mutable plat::CriticalSection RuntimeLock;

private:
    const FNavPointIndex& BuildPointIndexLocked() const;

    // The current point index; every index ever built stays alive with the
    // mesh, since a reader on another thread may still hold an older one.
    mutable std::atomic<const FNavPointIndex*> CurrentPointIndex{nullptr};
    mutable std::vector<std::unique_ptr<FNavPointIndex>> PointIndexes;
    mutable std::mutex PointIndexLock;
};

// Holds a mesh's RuntimeLock for a scope.
class FNavRuntimeScope
{
public:
    explicit FNavRuntimeScope(const UNavMesh& Mesh) : Lock(Mesh.RuntimeLock) {}

private:
    plat::ScopeLock Lock;
};

// The pawn's observation record in a level point's list, appended as
// {Pawn, 0, -999.0} when missing. The caller holds the mesh's RuntimeLock for
// as long as it uses the record.
FNavObservation* FindOrAddObservation(TArray<FNavObservation>& Observations, APawn* Pawn);
