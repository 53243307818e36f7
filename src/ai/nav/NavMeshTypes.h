#pragma once
// The records of the navigation mesh: triangles and their surface bits, the
// level points (route points, spots, zones) with their observation records,
// the region groups and macro nodes of the coarse graph, and the entries of
// the area cache.
//
// Triangle, vertex, region and macro indices are signed 32-bit; -1 means none.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "core/math/Box.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class AActor;
class APawn;

inline constexpr int32_t NavNone = -1;
// The region of a triangle that belongs to none.
inline constexpr uint8_t NavNoRegion = 255;

// Surface bits of FNavTriangle::Flags that the navigation code reads.
enum ENavTriangleFlags : int32_t
{
    NAVTRI_Cost5 = 0x1,           // step cost x5 between two triangles that both have it
    NAVTRI_Cost6 = 0x2,           // step cost x6 between two triangles that both have it
    NAVTRI_Cost10 = 0x4,          // step cost x10; default cost level 2 in cost mode 2
    NAVTRI_Level1 = 0x18,         // default cost level 1 (either bit)
    NAVTRI_Cost6Group = 0x60,     // step cost x6 between two triangles that both have one of these bits
    NAVTRI_Cost8Group = 0x700,    // step cost x8 between two triangles that both have one of these bits
    NAVTRI_NoShortcut = 0x724,    // path smoothing keeps to edge midpoints across the triangle
    NAVTRI_NeverEnter = 0x800000, // the triangle search never enters the triangle
};

struct FNavTriangle
{
    // A point inside the triangle: searches measure between centres and
    // project onto the triangle through it.
    FVector Center;
    int32_t Vertex[3] = {NavNone, NavNone, NavNone};
    // Neighbour[i] lies across the edge Vertex[i] -> Vertex[(i + 1) % 3];
    // -1 for a border edge (a wall).
    int32_t Neighbour[3] = {NavNone, NavNone, NavNone};
    int32_t Flags = 0;
    uint8_t Region = NavNoRegion;
};

// The two triangles on the two sides of a door.
struct FNavTrianglePair
{
    int32_t A = NavNone;
    int32_t B = NavNone;
};

// What one pawn saw of one level point at its last check.
struct FNavObservation
{
    enum : uint8_t
    {
        Tested = 0x1,    // checked at least once
        ClearLine = 0x2, // the pawn's head had a clear line to the point at the last check
    };
    APawn* Pawn = nullptr;
    uint8_t Flags = 0;
    float Time = -999.0f; // level time of the last check
};

// When actors were last sighted near a level point: a fixed number of
// per-actor rings of times (or values), made on the first write.
struct FNavSightingRing
{
    AActor* Actor = nullptr; // null: the ring is free
    int32_t Cursor = 0;
    std::vector<float> Times; // -999.0: never written
};

struct FNavSightingLog
{
    std::vector<FNavSightingRing> Rings; // empty until the first write
};

// The stored beginning of every level point.
struct FNavPointBase
{
    FVector Location;
    uint8_t Marked = 0;
    FString Label; // a name for tools and logs
};

// A route point (list A).
struct FNavRoutePoint : FNavPointBase
{
    virtual ~FNavRoutePoint() = default;
    // Forgets what was seen: LastSeenTime -999.0, RunState 0.
    virtual void ResetRecord();

    float LastSeenTime = -999.0f;
    FName Tag;
    int32_t Param2 = 0;
    int32_t RunState = 0; // run time
    TArray<FNavObservation> Observations;
    // Run time: sightings of pawns being chased near the point, and of
    // threats near it.
    FNavSightingLog ChaseLog;
    FNavSightingLog ThreatLog;
};

// A spot (lists B and C).
struct FNavSpot : FNavPointBase
{
    virtual ~FNavSpot() = default;
    // Forgets when the spot was last seen. The pawn is not used (the knowledge
    // base passes its own).
    virtual void ResetRecord(APawn* Unused);

    float LastSeenTime = -999.0f; // -999.0: never
    int32_t Param1 = 0;
    int32_t Param2 = 0;
    float Param3 = 0.0f;
    TArray<FNavObservation> Observations;
    int32_t Param4 = 0;
    // Run time: when a mercenary last visited or perceived the spot, shared
    // by every controller of the level (-1.0: never).
    float Stamp = -1.0f;

    // A due spot of list B keeps its tuning in the stored words: the weight
    // in hundredths (Param1, clamped to [0, 1]), the radius within which a
    // mercenary counts as visiting it (Param2, units) and the period after
    // which it is due again (Param3, seconds). Values that are not finite
    // read as 0.
    float DueWeight() const;
    float DueRadius() const { return Param2 > 0 ? float(Param2) : 0.0f; }
    float DuePeriod() const;
};

// A spot of list D: a spot with the run-time values of the threats near it.
struct FNavSpotEx : FNavSpot
{
    // Also sets Current3A and Current3B back to Param3.
    void ResetRecord(APawn* Unused) override;

    TArray<AActor*> Threats; // run time: the actors whose threat lists name the spot
    float Current3A = 0.0f;
    float Current3B = 0.0f;
};

// A zone (list E).
struct FNavZone : FNavPointBase
{
    int32_t Data[7] = {};
    FBox Bounds;
    // Run time, owned by the knowledge code.
    float RunValue = 1.0f;
    int32_t RunIndex = 0;
    TArray<int32_t> RunList;
};

// The run-time record of one objective of the level (filled by the first
// knowledge base of the level, never stored).
struct FNavObjectivePoint
{
    AActor* Object = nullptr; // the objective; its group id is this pointer
    float LastSeenTime = -999.0f;
    TArray<FNavObservation> Observations;
    FNavSightingLog SightingLog; // times are the spot records' indices here
    // The actors counted as threats to the objective, and per actor the
    // indices of the list D spots whose run-time threat lists it joins.
    std::vector<AActor*> Threats;
    std::unordered_map<const AActor*, std::vector<int32_t>> ThreatSpots;
};

// One group of macro nodes of a region.
struct FNavRegionGroup
{
    TArray<int32_t> Members; // macro node indices
    int32_t Value = 0;
};

struct FNavMacroLink
{
    int32_t Target = NavNone; // macro node index
    int32_t Aux = NavNone;
    int32_t Exposure = 0; // added to the exposure sum when the link is used
    float Length = 0.0f;
};

struct FNavMacroNode
{
    int32_t Triangle = NavNone; // the node's representative triangle
    TArray<FNavMacroLink> Links;
    int32_t Enabled = 1;
};

// The result of one area query (CollectTrianglesInRadius).
struct FNavAreaCacheEntry
{
    int32_t HintTriangle = NavNone;
    float Radius = 0.0f;
    FVector Point;
    TArray<int32_t> Triangles;
};
