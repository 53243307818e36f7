#pragma once
// Long paths in two levels: the regions of the triangles are joined by macro
// nodes with precomputed links. FindPath searches the macro graph between the
// start's region and the goal's and runs the triangle search only inside the
// start region (to the first macro node) and inside the goal region (from the
// last one).

#include "ai/nav/NavCostMap.h"
#include "ai/nav/NavMesh.h"

#include <cstdint>
#include <vector>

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

// The results of the searches FindPath runs (triangle legs inside a region
// and macro node searches), kept by their ends so that many paths between
// the same few places search each leg once. A remembered result is exactly
// what the search gave, so a path found through the memo is the path found
// without it. It holds for one mesh, cost map and mode while neither the
// navigation data nor the map's blocked list and zones change: a search for
// another map or mode, or after such a change (their revisions tell), empties
// it first.
class FNavPathMemo
{
public:
    struct FRecord
    {
        float Length = -1.0f;
        int32_t Exposure = 0;
        int32_t PathStart = 0;
        int32_t PathCount = 0;
    };

    void Clear();
    // Empties the memo unless it was filled for this mesh, map and mode as
    // they are now.
    void Prepare(const UNavMesh& Mesh, const FNavCostMap& Map, int32_t Mode);
    // The key of a leg or a macro search; false when the ends do not fit one
    // (such searches are not remembered).
    static bool LegKey(int32_t From, int32_t To, int32_t Region, uint64_t& OutKey);
    static bool MacroKey(int32_t From, int32_t To, uint64_t& OutKey);
    // The key of a whole path's result as the caller uses it (Variant 0-255
    // tells the caller's uses apart).
    static bool WholeKey(int32_t From, int32_t To, int32_t Variant, uint64_t& OutKey);
    const FRecord* Find(uint64_t Key) const;
    // The length of the key's record; false when there is none.
    bool FindLength(uint64_t Key, float& OutLength) const;
    void Store(uint64_t Key, float Length, int32_t Exposure, const TArray<int32_t>& Path);
    // Replaces Path by the record's path.
    void CopyPath(const FRecord& Record, TArray<int32_t>& Path) const;
    int32_t NumRecords() const { return int32_t(Records.size()); }

private:
    // Open addressing; a key of 0 marks a free slot. A slot holds its
    // record's index and length, so that a length is read from one place.
    struct FSlot
    {
        uint64_t Key = 0;
        int32_t Record = -1;
        float Length = -1.0f;
    };

    const FSlot* FindSlot(uint64_t Key) const;
    void Grow();

    const UNavMesh* Mesh = nullptr;
    uint64_t MeshRevision = 0;
    const FNavCostMap* Map = nullptr;
    uint64_t MapRevision = 0;
    int32_t Mode = 0;
    std::vector<FSlot> Table;
    std::vector<FRecord> Records;
    std::vector<int32_t> Paths;
};

// FindPath with its legs and macro searches taken from the memo when it has
// them (and stored there when not): the same results as FindPath.
bool FindPathMemo(const UNavMesh& Mesh, int32_t Start, int32_t Goal, TArray<int32_t>* MacroPath,
                  TArray<int32_t>* TrianglePath, FNavCostMap& Map, float* OutLength, int32_t* OutExposure,
                  int32_t Mode, FNavPathMemo& Memo);
