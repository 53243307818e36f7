#pragma once
// Point location and area queries on the navigation mesh: which triangle
// holds a point, the nearest point on the mesh from a position off it, the
// triangles near a point by breadth-first walk, and the triangles inside a
// radius with a small cache.
//
// Everything here only reads the mesh and may run on any thread, except the
// area query with its cache, which takes the mesh's RuntimeLock.

#include "ai/nav/NavMesh.h"

#include <cstdint>

// Every test of whether a point lies on a triangle starts its probe this far
// above the point.
extern float NavProbeHeight; // 90

// The unit normal used to hit-test triangles: the normalised cross product of
// two edges, or a fixed fallback direction (parallel to every vertical probe,
// so it hits nothing) for a degenerate triangle.
FVector NavTriangleNormal(const UNavMesh& Mesh, int32_t Triangle);

// Casts a ray from Origin straight down (0, 0, -1) against the triangle;
// the hit distance, or false for a miss.
bool NavRayDownHitsTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& Origin, float& OutDistance);

// True when the probe from NavProbeHeight above P hits the triangle less than
// Tolerance below its start (a point on a flat triangle hits at 90).
bool IsPointOverTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, float Tolerance);

// The triangle under P: the hint and then its neighbours with a tolerance of
// 2.5 probe heights, else the first of all triangles with 2 probe heights; -1
// when none.
int32_t FindTriangle(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle);

// The first listed triangle under P (tolerance 2 probe heights), or -1.
int32_t FindTriangleInList(const UNavMesh& Mesh, const FVector& P, const TArray<int32_t>& Triangles);

// As FindTriangle with a tolerance of 10,000; without a hint (or when the
// hint and its neighbours miss) the hit triangle whose centre lies least far
// below P. OutCenter receives the found triangle's centre.
int32_t FindTriangleBelow(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle, FVector& OutCenter);

// The index in TrianglePairs of the first pair naming the triangle under P
// (tried again 3 units further along X and Y), or -1.
int32_t FindTrianglePairOfPoint(const UNavMesh& Mesh, const FVector& P);

// The nearest point on the mesh's border edges from P. Triangles whose flags
// share a bit with ExcludeMask are not used. The hint and its neighbours are
// tried first (a border edge within 35 units wins at once); then every
// triangle in index order, with MaxDistance as the first bound (0: none), the
// scan ending as soon as an edge nearer than 35 is found. BorderOnly limits
// the scan to border edges. Returns the triangle (OutPoint on its edge), or -1
// with OutPoint untouched.
int32_t FindNearestPointOnMesh(const UNavMesh& Mesh, const FVector& P, int32_t HintTriangle, float MaxDistance,
                               int32_t ExcludeMask, bool BorderOnly, FVector& OutPoint);

// Breadth-first from Start over neighbours whose centres lie within Radius of
// Start's centre: the first triangle under P (tolerance 2 probe heights), or
// -1. OutNearest receives the walked triangle whose centre is nearest P within
// 90 units, or -1.
int32_t FindTriangleNearby(const UNavMesh& Mesh, int32_t Start, const FVector& P, float Radius, int32_t& OutNearest);

// Appends to Out the triangles reachable from the hint (or, without one, from
// the first triangle with a vertex within Radius of P) through triangles that
// have a vertex within Radius. With UseCache the result of an earlier query
// with the same hint, a radius at least as large and a point closer than 50
// is copied instead (replacing Out), and every computed result is stored; the
// first AreaCacheKeep entries are never evicted.
// The mesh is not const because of the cache, which the call reads and
// changes under the mesh's RuntimeLock.
void CollectTrianglesInRadius(UNavMesh& Mesh, const FVector& P, float Radius, int32_t HintTriangle,
                              TArray<int32_t>& Out, bool UseCache);
