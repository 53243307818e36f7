#pragma once
// Fixtures of the BSP model tests (the table streams come from
// TableStreamSupport.h).
//
// FBspFixtureBuilder: a small solid-leaf BSP compiler for test content. It
// takes the boundary polygons of the empty space (each facing the empty
// side) and zone portals, and fills a model: nodes with their coplanar
// chains, surfaces, vertex pool, leaves and zones, and the hulls of the
// solid leaves. BuildTwoZoneRoom uses it to make two rooms joined by a
// doorway with a portal, a box in the first room and a ramp in the second.

#include "../TableStreamSupport.h"

#include "core/MemoryStream.h"
#include "core/math/Plane.h"
#include "engine/model/Model.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class AZoneInfo;
class UModel;

// A boundary polygon of the test content.
struct FFixturePolygon
{
    std::vector<FVector> Points;
    FPlane Plane; // facing the empty side
    UObject* Material = nullptr;
    uint32_t SurfaceFlags = 0;
    bool Portal = false;
    int32_t Surface = -1;
};

class FBspFixtureBuilder
{
public:
    // A convex polygon; its normal is made to point along FacingHint.
    void AddFace(std::vector<FVector> Points, const FVector& FacingHint, UObject* Material, uint32_t SurfaceFlags = 0);
    // An axis-aligned rectangle in the plane Axis = Coordinate, spanning
    // [Min, Max] on the other two axes, facing along +Axis (Sign 1) or -Axis (-1).
    void AddRect(int32_t Axis, float Coordinate, const FVector& Min, const FVector& Max, float Sign, UObject* Material,
                 uint32_t SurfaceFlags = 0);
    // A zone portal: the back side becomes zone 1, the front side zone 2.
    void AddPortal(std::vector<FVector> Points, const FVector& FacingHint);

    // Fills the model (emptied first); its Zones get the three given actors
    // (zone 0 for solid space and the outside, 1 and 2 the portal's sides).
    void Build(UModel* Model, AZoneInfo* Zone0, AZoneInfo* Zone1, AZoneInfo* Zone2);

    // The blocking polygons, for brute-force comparisons.
    std::vector<FFixturePolygon> BlockingPolygons() const;

    // How many of a cell's polygons are tried as its splitter (the one that
    // splits the fewest others and balances best wins); 1 takes the first.
    int32_t SplitterCandidates = 1;
    // Without hull bounds every hull gets the world cube as its box: enough
    // for point and line checks, much faster to build for large content.
    bool ComputeHullBounds = true;

private:
    int32_t BuildNode(UModel* Model, std::vector<FFixturePolygon> Polygons,
                      std::vector<std::pair<int32_t, int32_t>>& Path, int32_t Zone);
    int32_t AddNode(UModel* Model, const FFixturePolygon& Polygon, const FPlane& Plane);
    int32_t AddPoint(UModel* Model, const FVector& Point);
    int32_t AddHull(UModel* Model, const std::vector<std::pair<int32_t, int32_t>>& Path);

    std::vector<FFixturePolygon> Input;
    std::unordered_map<uint64_t, std::vector<int32_t>> PointIndex;
};

// The two-zone room. Room A: x 0..512, y 0..512, z 0..256; room B: x
// 528..1040; the wall between them (x 512..528) has a doorway at y
// 192..320, z 0..192 with a portal at x = 520 facing +X. A box stands in room
// A at x, y 128..224, z 0..96; a ramp in room B rises along +X from z 0 at
// x = 700 to z 96 at x = 860, over y 64..192.
struct FRoomFixture
{
    UModel* Model = nullptr;
    AZoneInfo* Zones[3] = {nullptr, nullptr, nullptr};
    UObject* FloorMaterial = nullptr;
    UObject* WallMaterial = nullptr;
    UObject* BoxMaterial = nullptr;
    std::vector<FFixturePolygon> Blocking;
};
FRoomFixture BuildTwoZoneRoom(UObject* Outer);

// The room with every other array filled too: light actors, light maps with
// bitmaps on a page with both mips, render sections, source polygons.
UModel* BuildDecoratedRoom(UObject* Outer);

// Brute force: the first crossing of the segment with a blocking polygon
// (as a fraction of the segment), or false.
bool BruteForceFirstHit(const std::vector<FFixturePolygon>& Polygons, const FVector& Start, const FVector& End,
                        float& OutTime, FVector& OutNormal);
