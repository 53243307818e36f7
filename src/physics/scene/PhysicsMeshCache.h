#pragma once
// The static meshes' collision as the physics scene collides against it:
// each static mesh once, its sections' triangles welded to the 1/64-unit
// grid in both windings, and per distinct actor scale the cooked triangle
// meshes or the convexes (per skin width) made from them. Actors within 2.0
// of a cooked scale share its meshes. The cache owns every stream and SDK
// mesh it made and gives them back when it is torn down.

#include "core/math/Vector.h"
#include "physics/CookedMeshStream.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class UObject;
class UStaticMesh;

struct FCollisionTriangle
{
    uint16_t Indices[3] = {0, 0, 0};
    bool operator==(const FCollisionTriangle&) const = default;
};

// One section of a static mesh: its welded vertices (engine units) and its
// triangles in the cooking winding ([0], scales whose X*Y*Z is positive) and
// mirrored ([1]).
struct FCollisionSection
{
    UObject* Material = nullptr;
    std::vector<FVector> Vertices;
    std::array<std::vector<FCollisionTriangle>, 2> Triangles;

    // The welded index of a position; false when the section is full (16-bit indices).
    bool Weld(const FVector& Position, uint16_t& Index);

private:
    struct FKeyHash
    {
        size_t operator()(const FVector& V) const;
    };
    struct FKeyEqual
    {
        bool operator()(const FVector& A, const FVector& B) const { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }
    };
    std::unordered_map<FVector, uint16_t, FKeyHash, FKeyEqual> WeldIndex;
};

struct FSkinnedConvex
{
    float SkinWidth = 0.0f; // engine units
    std::unique_ptr<FCookedMeshStream> Stream;
    physdk::ConvexMesh* ConvexMesh = nullptr;
};

struct FScaledSection
{
    UObject* Material = nullptr;
    std::unique_ptr<FCookedMeshStream> Stream;
    physdk::TriangleMesh* TriangleMesh = nullptr;
    std::vector<FSkinnedConvex> Convexes;
};

struct FScaledCollision
{
    FVector Scale;
    std::vector<FScaledSection> Elements;
    // A flat stand-in of the mesh's boxes and capsules (physics units).
    std::unique_ptr<FCookedMeshStream> ProxyStream;
    physdk::TriangleMesh* ProxyMesh = nullptr;
};

struct FStaticMeshCollision
{
    std::vector<FCollisionSection> Sections;
    std::vector<std::unique_ptr<FScaledCollision>> Scales;
    const UStaticMesh* StaticMesh = nullptr;
};

// A box convex by its half extents (physics units).
struct FBoxConvex
{
    std::unique_ptr<FCookedMeshStream> Stream;
    physdk::ConvexMesh* ConvexMesh = nullptr;
    FVector Extents;
};

// A cloth mesh cooked at one actor scale.
struct FClothMeshAtScale
{
    FVector Scale;
    std::unique_ptr<FCookedMeshStream> Stream;
    physdk::ClothMesh* ClothMesh = nullptr;
};

// A static mesh used for cloth: its render triangles' corners welded by
// exact position (engine units), one texture coordinate per welded vertex
// and the triangles in the cooking winding ([0]; [1] stays empty).
struct FClothSource
{
    std::vector<FVector> Vertices;
    std::array<std::vector<FCollisionTriangle>, 2> Triangles;
    std::vector<std::array<float, 2>> UVs;
    const UStaticMesh* SourceMesh = nullptr;
    std::vector<FClothMeshAtScale> Scales;
};

class FPhysicsMeshCache
{
public:
    FPhysicsMeshCache(physdk::Sdk* InSdk, physdk::Cooking* InCooking) : Sdk(InSdk), Cooking(InCooking) {}
    ~FPhysicsMeshCache() { Release(); }
    FPhysicsMeshCache(const FPhysicsMeshCache&) = delete;
    FPhysicsMeshCache& operator=(const FPhysicsMeshCache&) = delete;

    // The mesh's entry, its sections built for the scale's winding and an
    // entry added for the scale when it has none of exactly this scale.
    FStaticMeshCollision& FindOrAddStaticMeshCollision(const UStaticMesh& Mesh, const FVector& Scale,
                                                       bool bTwoSided);
    // The entry nearest to the scale (below 2.0 away; ties: the first) with
    // its meshes made: convexes of the skin width (engine units) when
    // bConvex, else triangle meshes; null when no entry is near enough.
    // With bDropStreams the cooked bytes go once the SDK mesh is made.
    FScaledCollision* GetStaticMeshCollision(FStaticMeshCollision& Entry, const FVector& Scale, bool bConvex,
                                             float SkinWidth, bool bDropStreams = false);
    // The convex of a box of these half extents (physics units), cooked on
    // first use. Inexact lookups take a cached box within 0.01 on every axis.
    physdk::ConvexMesh* GetBoxConvex(const FVector& Extents, bool bExact);
    // The proxy of the mesh's collision primitives at the entry's scale: a
    // quad through each box's two largest axes and two crossed planes along
    // each capsule; null when the primitives give nothing (not tried again).
    physdk::TriangleMesh* BuildProxyMesh(const UStaticMesh& Mesh, FScaledCollision& Scaled);
    // The mesh's cloth source, built on first use, with an entry for the
    // scale when it has none of exactly this scale.
    FClothSource& FindOrAddClothSource(const UStaticMesh& Mesh, const FVector& Scale);
    // The cloth mesh of the entry nearest to the scale (below 2.0 away),
    // cooked on first use; null when none is near enough or the mesh cannot
    // be cooked (65,536 vertices or more).
    physdk::ClothMesh* GetClothMesh(FClothSource& Source, const FVector& Scale);
    // Gives every SDK mesh back and empties the cache.
    void Release();
    // Empties the cache without giving anything back: its SDK has ended.
    void Abandon()
    {
        Sdk = nullptr;
        Release();
    }

    const std::vector<std::unique_ptr<FStaticMeshCollision>>& GetStaticMeshes() const { return StaticMeshes; }
    const std::vector<FBoxConvex>& GetBoxConvexes() const { return BoxConvexes; }
    const std::vector<std::unique_ptr<FClothSource>>& GetClothSources() const { return ClothSources; }
    // Cloth meshes are cooked for the hardware simulation (never on this platform).
    bool bHardwareCloth = false;
    int32_t CookCount() const { return Cooks; }

private:
    void BuildSections(FStaticMeshCollision& Entry, const FVector& Scale, bool bTwoSided);
    physdk::TriangleMesh* CookTriangles(FScaledSection& Element, const FCollisionSection& Section,
                                        const FVector& Scale);
    physdk::ConvexMesh* CookConvex(FSkinnedConvex& Convex, const FCollisionSection& Section, const FVector& Scale);
    void CookClothMesh(FClothMeshAtScale& Entry, const FClothSource& Source);

    physdk::Sdk* Sdk = nullptr;
    physdk::Cooking* Cooking = nullptr;
    std::vector<std::unique_ptr<FStaticMeshCollision>> StaticMeshes;
    std::vector<FBoxConvex> BoxConvexes;
    std::vector<std::unique_ptr<FClothSource>> ClothSources;
    bool bBoxConvexesSorted = false;
    int32_t Cooks = 0;
};

// The winding list a scale uses: 0 when X*Y*Z is positive, else 1.
inline int32_t WindingOfScale(const FVector& Scale)
{
    return Scale.X * Scale.Y * Scale.Z > 0.0f ? 0 : 1;
}
