#pragma once
// Long paths in two levels: the regions of the triangles are joined by macro
// nodes with precomputed links. FindPath searches the macro graph between the
// start's region and the goal's and runs the triangle search only inside the
// start region (to the first macro node) and inside the goal region (from the
// last one).

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"

#include <cstdint>

// Whether any group of the region lists the macro node.
bool IsMacroNodeInRegion(const UNavMesh& Mesh, int32_t Region, int32_t Node);

// The centre of the node's representative triangle (the origin for a node
// that stands on no triangle).
FVector MacroNodeCenter(const UNavMesh& Mesh, int32_t Node);

// Distance between the centres of the two nodes' representative triangles.
float MacroNodeDistance(const UNavMesh& Mesh, int32_t A, int32_t B);

// A* over the macro graph: the path length, 0.0 when the nodes are equal
// (the goal appended to Path), -1.0 when the goal cannot be reached. Path
// (when given) receives the macro nodes start first; OutExposure the sum of
// the used links' exposures.
float SearchMacroNodes(const UNavMesh& Mesh, int32_t StartNode, int32_t GoalNode, TArray<int32_t>* Path,
                       int32_t* OutExposure);

// The hierarchical search from triangle Start to triangle Goal.
//   MacroPath: in, the macro path of the previous request (a node of it in
//     the start region is kept as the first node); out, the new macro path.
//     Required when the two regions differ.
//   TrianglePath (optional): the triangles from the start to the first macro
//     node's triangle, or the whole path when start and goal share a region.
//   OutLength (-1 on failure) and OutExposure are optional.
// False when no path was found.
bool FindPath(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
              TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure, int32_t Mode);
