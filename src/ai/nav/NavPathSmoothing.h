#pragma once
// Path smoothing: a corridor (adjacent triangles from the searches) plus the
// exact start and goal becomes the polyline a mercenary walks. Points go to
// the corners where the corridor's walls turn (pulled 70 units off a real
// wall), edge midpoints are kept across special surfaces, and every point
// whose neighbours see each other past the corridor's walls is removed.
//
// The mesh's triangles are wound clockwise seen from above, as the level
// tools make them: the wall chain then runs with the corridor on its right,
// its corners are where it turns left, and a point left of a wall edge lies
// behind the wall.

#include "ai/nav/NavMesh.h"

#include <cstdint>

// One boundary edge of a corridor, oriented along the wall chain.
struct FNavWallEdge
{
    int32_t From = NavNone; // vertex indices
    int32_t To = NavNone;
    int32_t Triangle = NavNone; // the corridor triangle it belongs to
    uint8_t IsWall = 0;         // 1: no neighbour; 0: it borders a triangle outside the corridor
    uint8_t Marked = 0;
};

enum ENavPathPointKind : uint8_t
{
    NAVPOINT_Plain = 0,        // start, goal or edge midpoint
    NAVPOINT_Corner = 1,       // corridor corner
    NAVPOINT_MarkedCorner = 2, // corner on a marked wall edge
    NAVPOINT_Pulled = 4,       // added when the point was pulled away from the corner vertex
};

struct FNavPathPoint
{
    FVector Location;
    uint8_t Kind = NAVPOINT_Plain;
};

// Projects P straight down onto the triangle: true with Q below P on a hit;
// otherwise Q is the nearest point of the triangle's edges moved 2 units
// towards its centre, and the result is false.
bool ProjectOntoTriangle(const UNavMesh& Mesh, int32_t Triangle, const FVector& P, FVector& OutQ);

// P when it lies within 70 units of the vertex, else the point 70 units from
// the vertex towards P.
FVector ClampNearVertex(const UNavMesh& Mesh, int32_t Vertex, const FVector& P);

// The corridor's boundary edges (edges whose neighbour is none or neither
// the previous nor the next corridor triangle), chained end to end.
void CollectCorridorWallEdges(const UNavMesh& Mesh, const TArray<int32_t>& Corridor, TArray<FNavWallEdge>& OutChain);

// Fills Points (emptied first) with the smoothed path from Start to Goal
// through the corridor and returns its length (the sum of the 3D distances
// between consecutive points). An empty corridor, or one that names a
// triangle the mesh does not have, gives the straight line.
float BuildSmoothedNavPath(const FVector& Goal, const UNavMesh& Mesh, const FVector& Start,
                           const TArray<int32_t>& Corridor, TArray<FNavPathPoint>& Points);

// BuildSmoothedNavPath keeping only the positions.
void SmoothNavPath(const TArray<int32_t>& Corridor, const FVector& Start, TArray<FVector>& Positions,
                   const UNavMesh& Mesh, const FVector& Goal);
