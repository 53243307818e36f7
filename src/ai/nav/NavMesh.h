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
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ULevel;

// One AI pawn of the level (run time): its knowledge base's registry index
// is its place in the list, and the float is the path length to the AI's
// current destination (-1.0: none). The decision network measures how far
// a friend still has to go through it.
struct FNavAIPawn
{
    const APawn* Pawn = nullptr;
    float TargetPathLength = -1.0f;
};

// A level point or station whose path records the AIs share: each AI's path
// length to it is kept by registry index, so one AI can measure how far a
// friend is from it. Record is the point's index in its list (stations: -1).
struct FNavSharedPointKey
{
    int32_t List = -1;
    const void* Object = nullptr;
    int32_t Record = -1;

    bool operator<(const FNavSharedPointKey& Other) const
    {
        if (List != Other.List)
            return List < Other.List;
        if (Object != Other.Object)
            return std::less<const void*>()(Object, Other.Object);
        return Record < Other.Record;
    }
};

// A revision stamp no mesh or cost map was ever given before (any thread).
uint64_t NewNavRevision();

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
    // Builds the point index afresh: for whoever has just filled the arrays
    // (it also marks the navigation data changed).
    void RebuildPointIndex();
    // For whoever changed the triangles, regions or macro graph in place:
    // results of searches remembered under the old data are not used again.
    void MarkNavigationChanged() { NavigationRevision = NewNavRevision(); }
    // Names the present navigation data: it changes whenever the data is
    // emptied, loaded or rebuilt, and no other mesh ever had it.
    uint64_t GetNavigationRevision() const { return NavigationRevision; }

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
    std::vector<FNavAIPawn> AIPawns; // by knowledge-base registry index
    std::map<FNavSharedPointKey, std::vector<float>> SharedPathLengths; // by registry index

    mutable plat::CriticalSection RuntimeLock;

private:
    const FNavPointIndex& BuildPointIndexLocked() const;

    uint64_t NavigationRevision = NewNavRevision();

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

// The AI pawn list (each takes RuntimeLock). RegisterAIPawn puts the pawn in
// the slot given when it is one of the list's (a knowledge base keeps its
// slot when its controller takes a new pawn) and otherwise appends it;
// it returns the slot.
int32_t RegisterAIPawn(UNavMesh& Mesh, const APawn* Pawn, int32_t Slot);
void SetAIPawnTargetPathLength(UNavMesh& Mesh, int32_t Slot, float Length);
// False when the pawn is not listed.
// The pawn is given as its object's address (a knowledge entry's subject).
bool FindAIPawn(const UNavMesh& Mesh, const void* Pawn, int32_t& Slot, float& TargetPathLength);
// Each AI's path length to a shared point (-1.0 when none was published).
void PublishSharedPathLength(UNavMesh& Mesh, const FNavSharedPointKey& Key, int32_t Slot, float Length);
float SharedPathLength(const UNavMesh& Mesh, const FNavSharedPointKey& Key, int32_t Slot);
