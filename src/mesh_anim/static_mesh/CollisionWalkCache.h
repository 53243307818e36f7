#pragma once
// The collision walks' runtime form of one triangle set's tree, kept beside
// the stored nodes and never written: each node's box unpacked once (the
// stored form packs it in 32 bits inside its parent's box, which the walk
// would otherwise unpack at every step of every query), with the node's
// plane, children and triangle, in one 64-byte line per node, and each
// triangle's box and corners in 80 bytes. The box's fourth lane
// repeats the X axis, so four-lane slab tests and min/max reductions need
// no masking.
//
// The mesh keeps one cache per set and drops it whenever its nodes, planes
// or bounds are rebuilt or loaded; the first query after that fills it
// again (CollisionTree.cpp). Code that edits the node arrays by hand calls
// UStaticMesh::ResetCollisionWalkCaches.
//
// Like the walk's stack and the triangle stamps, the cache is shared by every
// query: queries never overlap (the world update and a frame's repaint, on
// different threads, take turns under the map change lock).

#include "core/math/Box.h"
#include "core/math/Plane.h"

#include <cstdint>
#include <vector>

struct FCollisionTreeNode;

struct alignas(64) FCollisionWalkNode
{
    float Min[4] = {0, 0, 0, 0};
    float Max[4] = {0, 0, 0, 0};
    FPlane Plane;
    int16_t CoplanarChild = -1;
    int16_t BackChild = -1;
    int16_t FrontChild = -1;
    uint16_t TriangleIndex = 0;
};
static_assert(sizeof(FCollisionWalkNode) == 64);

// A triangle of the set: its box (lanes as a node's) and its corners, side
// by side instead of behind the face's vertex indices.
struct alignas(16) FCollisionWalkTriangle
{
    float Min[4] = {0, 0, 0, 0};
    float Max[4] = {0, 0, 0, 0};
    FVector Corners[3];
};
static_assert(sizeof(FCollisionWalkTriangle) == 80);

struct FCollisionWalkCache
{
    // What the cache was filled from: a different node array, node count or
    // root box means it is filled again.
    const FCollisionTreeNode* Source = nullptr;
    int32_t NumNodes = 0;
    FBox Root;
    bool Filled = false;
    // False when the tree cannot be cached (a child that does not come after
    // its parent, or a node shared by parents that give it different boxes):
    // the walk then unpacks the stored boxes step by step.
    bool Usable = false;
    std::vector<FCollisionWalkNode> Nodes;
    std::vector<FCollisionWalkTriangle> Triangles;

    FCollisionWalkCache() = default;
    // A copied mesh fills its own cache on its first query.
    FCollisionWalkCache(const FCollisionWalkCache&) {}
    FCollisionWalkCache& operator=(const FCollisionWalkCache& Other)
    {
        if (this != &Other)
            Reset();
        return *this;
    }

    void Reset()
    {
        Source = nullptr;
        NumNodes = 0;
        Filled = false;
        Usable = false;
        Nodes.clear();
        Nodes.shrink_to_fit();
        Triangles.clear();
        Triangles.shrink_to_fit();
    }
};
