#pragma once
// The level's BSP geometry as one collision mesh: each visible polygon is
// welded to a 1/64-unit grid and fanned into triangles (straight runs
// merged), with its surface material and BSP surface index per triangle;
// then cooked into an SDK triangle mesh.

#include "core/math/Vector.h"
#include "physics/CookedMeshStream.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cstdint>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class UModel;
class UObject;

// One polygon of the level as the mesh builder takes it.
struct FLevelPolygon
{
    std::vector<FVector> Vertices; // engine units, in order
    UObject* Material = nullptr;
    int32_t SurfaceIndex = -1;
    bool bTwoSided = false;
};

struct FLevelCollisionMesh
{
    std::vector<FVector> Vertices;                  // welded, engine units
    std::vector<std::array<uint32_t, 3>> Triangles; // the cooking winding
    std::vector<UObject*> TriangleMaterials;
    std::vector<int32_t> TriangleSurfaces; // the face table: BSP surface per triangle
    const UModel* SourceModel = nullptr;
    std::unique_ptr<FCookedMeshStream> CookedStream;
    physdk::TriangleMesh* TriangleMesh = nullptr;

    void Reset();
    // Adds one polygon (collinear leading vertices dropped, straight runs merged).
    void AddPolygon(const FLevelPolygon& Polygon);
    // The welded index of a position (snapped to the grid; a hash, same order as a linear search).
    uint32_t Weld(const FVector& Position);

private:
    struct FKeyHash
    {
        size_t operator()(const FVector& V) const;
    };
    struct FKeyEqual
    {
        bool operator()(const FVector& A, const FVector& B) const { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }
    };
    // Open addressing over indices into the mesh's own arrays: no entry
    // costs an allocation of its own.
    struct FFlatIndex
    {
        static constexpr uint32_t Empty = 0xFFFFFFFFu;
        std::vector<uint32_t> Slots;
        size_t Count = 0;
        void Clear()
        {
            Slots.clear();
            Count = 0;
        }
        // The stored index equal to the key (Equal), else NewIndex, stored.
        template <class FEqual, class FHashOf>
        uint32_t FindOrAdd(size_t Hash, uint32_t NewIndex, const FEqual& Equal, const FHashOf& HashOf);
    };
    FFlatIndex WeldIndex;
    FFlatIndex TriangleIndex;
    std::vector<uint32_t> PolygonScratch;
};

// The snap of one coordinate: floor(c * 64 + 0.5) / 64.
float WeldToGrid(float Coordinate);
// The polygons of a BSP model's visible surfaces (surface flags 0xC000009 excluded).
std::vector<FLevelPolygon> CollectModelPolygons(const UModel& Model);
// Builds the mesh from the model (nothing when it is the one built already).
void BuildLevelCollisionMesh(FLevelCollisionMesh& Mesh, const UModel& Model);
// Cooks the mesh at the scale (metres = engine units * scale * 0.01) and
// creates the SDK triangle mesh; null when there is nothing to cook or the
// SDK refuses it. Material indices come from MaterialIndexOf.
physdk::TriangleMesh* CookLevelTriangleMesh(FLevelCollisionMesh& Mesh, const FVector& Scale, physdk::Sdk& Sdk,
                                            physdk::Cooking& Cooking, uint16_t (*MaterialIndexOf)(UObject*, void*),
                                            void* Context);
