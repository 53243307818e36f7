#pragma once
// Plain, slow statements of the navigation algorithms, written straight from
// their definitions, that the fast code in src/ai/nav is checked against:
// the open list as a list scanned on every insertion, the triangle search
// with linear open and closed lists, the smoothing with every scan done in
// full, and a brute-force Dijkstra.

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"
#include "ai/nav/NavPathSmoothing.h"

#include <cstdint>
#include <functional>
#include <vector>

// The open list: insert before the first entry that is of the same level
// with F at least as large, or of a higher level with a weighted F at least
// as large; take from the front.
class FReferenceOpenList
{
public:
    void Insert(int32_t Handle, float F, int32_t Level);
    int32_t PopFront();
    void Remove(int32_t Handle);
    bool IsEmpty() const { return Items.empty(); }
    std::vector<int32_t> Handles() const;

private:
    struct FItem
    {
        int32_t Handle;
        float F;
        int32_t Level;
    };
    std::vector<FItem> Items;
};

// The triangle search with linear lists (same contract as SearchNavMeshTriangles).
float ReferenceSearch(int32_t Start, const UNavMesh& Mesh, int32_t Goal, const FNavCostMap& Map,
                      std::vector<int32_t>& Path, int32_t& Exposure, int32_t Region, float MaxCost);

// The smoothing (same contract as BuildSmoothedNavPath), every scan in full.
float ReferenceSmooth(const FVector& Goal, const UNavMesh& Mesh, const FVector& Start,
                      const std::vector<int32_t>& Corridor, std::vector<FNavPathPoint>& Points);

// Dijkstra over the triangles with a step cost that depends only on the two
// triangles (Cost(from, to); negative for no step): the cheapest total from
// Start to every triangle (infinity when unreachable).
std::vector<double> DijkstraCosts(const UNavMesh& Mesh, int32_t Start,
                                  const std::function<double(int32_t From, int32_t To)>& Cost);
