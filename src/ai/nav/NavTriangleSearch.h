#pragma once
// The triangle search: an A* over the triangles of the navigation mesh that
// finds a corridor (adjacent triangles from start to goal). Step costs prefer
// short paths and penalise special surfaces; the cost map's levels order the
// open list (NavOpenList.h) and weight an exposure sum that the caller gets
// next to the path length.

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"

#include <cstdint>

// maxCost 0 means this.
inline constexpr float NavUnboundedCost = 1000000000.0f;

// The edge i of Current whose neighbour is Next: OutFrom = Vertex[i], OutTo =
// Vertex[(i + 1) % 3]. False when they share no edge.
bool FindSharedEdge(const UNavMesh& Mesh, int32_t Current, int32_t Next, int32_t& OutFrom, int32_t& OutTo);

// Distance between the two triangles' centres.
float TriangleCenterDistance(const UNavMesh& Mesh, int32_t A, int32_t B);

// The cost of moving from Current into its neighbour Next when Current was
// entered at PreviousEntry; OutEntry receives where Next is entered (the
// midpoint of the shared edge). Between two triangles that share a surface
// bit the cost is a multiple of the centre distance (x6 for 0x2, x10 for 0x4,
// x5 for 0x1, x8 for 0x700, x6 for 0x60, the first that applies), otherwise
// the distance from PreviousEntry to OutEntry. 0 (OutEntry untouched) when
// they are not neighbours.
float StepCost(const UNavMesh& Mesh, int32_t Next, int32_t Current, const FVector& PreviousEntry, FVector& OutEntry);

// A* from Start to Goal with the map's levels (BuildCostMap must have run for
// this mesh). Returns the path length (G of the goal), 0.0 when Start equals
// Goal, -1.0 when there is no path. Path (when given) receives the triangles
// from start to goal (appended when Start equals Goal, else replaced);
// OutExposure (when given) the exposure sum. Region >= 0 keeps the search in
// triangles of that region (the goal may lie outside); MaxCost 0 means
// unbounded, and a step whose G equals MaxCost is still taken.
float SearchNavMeshTriangles(int32_t Start, const UNavMesh& Mesh, int32_t Goal, const FNavCostMap& Map,
                             TArray<int32_t>* Path, int32_t* OutExposure, int32_t Region, float MaxCost);

// The search with the map prepared for Mode and put back afterwards. -1.0
// with nothing touched when Start or Goal is -1; otherwise Path is emptied
// first.
float FindTrianglePath(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Mode, int32_t Start, int32_t Goal,
                       TArray<int32_t>* Path, int32_t* OutExposure, int32_t Region, float MaxCost);

// Length and exposure of an existing path under the given levels (a cost
// map's Levels), over at most MaxSteps steps when MaxSteps is not 0.
float MeasurePath(const UNavMesh& Mesh, const TArray<int32_t>& Path, const TArray<uint8_t>& Levels, int32_t MaxSteps,
                  int32_t* OutExposure);

// Corrects a path length measured from the first triangle's centre for a
// start at P: adds the way from P to that centre when going through the
// centre is shorter, else replaces the first step's cost by the one from P.
void AdjustPathLengthForStart(const UNavMesh& Mesh, const TArray<int32_t>& Path, const FVector& P, float& Length);

// The nearest triangle of level 0 (mode 0 levels), walking outwards from
// Start generation by generation: Start itself when its whole entry is 0; -1
// when the walk runs out.
int32_t FindNearestFreeTriangle(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Start);
