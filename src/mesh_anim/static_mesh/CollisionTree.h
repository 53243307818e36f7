#pragma once
// The collision tree of a static mesh's triangle set: a BSP tree whose nodes
// each carry a splitting triangle, three children (coplanar, back, front;
// -1 for none) and a box packed into 32 bits inside its parent's box (the
// root's inside the mesh's bounding box), and the point, ray and swept
// cylinder queries over it.
//
// Nodes are numbered in the order the build creates them (a node before its
// back, front and coplanar subtrees), so every child index is greater than
// its parent's; the loader relies on that to refuse trees that could loop.
// The walks keep their own stacks: trees over flat floors are chains
// thousands of nodes deep.
//
// The walks read a mesh's own sets through its walk cache, the tree with
// every box unpacked once (CollisionWalkCache.h), and fall back to unpacking
// the stored boxes on the way down for any other view or a tree the cache
// cannot hold; both give the same answers bit for bit.
//
// Queries run on the game thread only: the tested-triangle stamps, the query
// counter and the meshes' walk caches are process-wide or filled on demand
// and unguarded.

#include "core/Array.h"
#include "core/String.h"
#include "core/math/Box.h"
#include "core/math/Plane.h"
#include "mesh_anim/static_mesh/StaticMesh.h"

#include <cstdint>

// Nodes and triangles of one set are indexed by signed 16-bit values.
inline constexpr int32_t CollisionTreeMaxNodes = 32768;
inline constexpr int32_t CollisionSetMaxTriangles = 32767;

// The arrays of one triangle set.
struct FCollisionSetView
{
    const FCollisionTreeNode* Nodes = nullptr;
    int32_t NumNodes = 0;
    const FPlane* Planes = nullptr;
    const FCollisionFace* Faces = nullptr;
    int32_t NumFaces = 0;
    const FStaticMeshRenderVertex* Vertices = nullptr;
    int32_t NumVertices = 0;
    // Whether a query over the mesh's own set walks the mesh's unpacked copy
    // of the tree (see CollisionWalkCache.h) rather than unpacking each
    // node's stored box on the way down; both find the same hits.
    bool UseWalkCache = true;
};

// The set a query uses: the collision mesh's when its tree has nodes, else the visual mesh's.
FCollisionSetView GetQuerySet(const UStaticMesh& Mesh);
FCollisionSetView GetVisualSet(const UStaticMesh& Mesh);
FCollisionSetView GetCollisionSet(const UStaticMesh& Mesh);

// Class of three points against a plane: 0 all on it, 1 in front, 2 behind, 3 spanning.
uint8_t ClassifyTriangle(const FPlane& Plane, const FVector& A, const FVector& B, const FVector& C);

// Builds the tree of every face of the set into Nodes (emptied first) and
// packs the node boxes against Bounds. False, with Error set and Nodes
// empty, when the tree would need more nodes than 16-bit indices reach.
bool BuildCollisionTree(const FCollisionSetView& Set, const FBox& Bounds, TArray<FCollisionTreeNode>& Nodes,
                        FString& Error);

uint32_t PackNodeBounds(const FBox& Parent, const FBox& Box);
FBox UnpackNodeBounds(const FBox& Parent, uint32_t Packed);
// Stores every node's packed bounds from Boxes (one per node), the root against Parent.
void PackSubtreeBounds(TArray<FCollisionTreeNode>& Nodes, const TArray<FBox>& Boxes, const FBox& Parent);

// The time a line check's hit is pulled back by, for a segment of length L.
float LineCheckPullBack(float Length);

// The queries on one set (the mesh gives the bounds and the materials).
// Point: 1 when the walk found a hit. Ray, extent: 1 on a hit (Hit.Time set).
int32_t CollisionPointWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                           FCheckHit& Hit, const FVector& Point, const FVector& Extent);
int32_t CollisionRayWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                         FCheckHit& Hit, const FVector& End, const FVector& Start);
int32_t CollisionExtentWalk(const UStaticMesh& Mesh, const FCollisionSetView& Set, const FMeshPlacement& Placement,
                            FCheckHit& Hit, const FVector& End, const FVector& Start, const FVector& Extent);

// The bytes the mesh's walk caches hold now: 64 a node and 80 a triangle of
// each set queried since the last build or load.
int64_t GetCollisionWalkCacheBytes(const UStaticMesh& Mesh);

// The stamp table's size (it grows to the largest set queried).
int32_t GetCollisionStampCapacity();
