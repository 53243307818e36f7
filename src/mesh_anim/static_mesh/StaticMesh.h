#pragma once
// UStaticMesh: a rigid mesh asset drawn and collided with by any number of
// actors. It keeps side by side the source triangles it is built from (the
// visual mesh and an optional separate collision mesh), the render data
// built from them (sections, 40-byte vertices, colours, texture coordinates,
// 16-bit indices), the collision data of each of the two meshes (a plane and
// a compact record per triangle and a collision tree) and physics data.
// UStaticMeshInstance keeps per-actor lighting data for one placed mesh.
//
// The build (StaticMeshBuild.cpp) turns source triangles into everything
// else; the stored form (StaticMeshSerialize.cpp) is read and written field
// by field and refused whole when an index points outside its arrays; the
// collision tree and its queries are CollisionTree.h.

#include "core/Array.h"
#include "core/DeferredLoadArray.h"
#include "core/math/Box.h"
#include "core/math/Color.h"
#include "core/math/Plane.h"
#include "engine/EngineSubsystems.h"
#include "mesh_anim/MeshDataStream.h"
#include "mesh_anim/static_mesh/CollisionWalkCache.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class AActor;
class UStaticMesh;
struct FCheckHit;

inline constexpr int32_t StaticMeshMaxUVChannels = 8;
// BuildVersion written by every save; below 8 a load rebuilds the mesh.
inline constexpr int32_t StaticMeshBuildVersion = 9;

struct FMeshUV
{
    float U = 0.0f;
    float V = 0.0f;
    bool operator==(const FMeshUV&) const = default;
};

struct FStaticMeshRenderSection
{
    UObject* LegacyMaterial = nullptr;
    int32_t UsesStrips = 0;
    uint16_t FirstIndex = 0;
    uint16_t LowestVertex = 0;
    uint16_t HighestVertex = 0;
    uint16_t NumTriangles = 0;
    uint16_t PrimitiveCount = 0;
    uint16_t LegacyFirstIndex = 0;
};

// One texture coordinate channel of the render vertices.
class FStaticMeshTexCoordStream : public FVertexStream
{
public:
    FStaticMeshTexCoordStream();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return 8; }
    int32_t GetByteSize() override { return UVs.Num() * 8; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FMeshUV> UVs;
    int32_t Channel = 0;
    uint64_t CacheId = 0;
    int32_t Revision = -1;
};

// The stream the renderer draws from: each render vertex's 40 bytes, its
// colour and its pair of every texture coordinate channel, interleaved.
class FStaticMeshInterleavedStream : public FVertexStream
{
public:
    explicit FStaticMeshInterleavedStream(UStaticMesh* InOwner);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override;
    int32_t GetByteSize() override;
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    UStaticMesh* Owner = nullptr;
    uint64_t CacheId = 0;
    int32_t Revision = 1;
};

struct FStaticMeshMaterial
{
    UObject* Material = nullptr;
    int32_t EnableCollision = 0;
    int32_t LegacyFlag = 0;
};

// Three vertex indices of a set and the material index (-1 for none).
struct FCollisionFace
{
    uint16_t Indices[3] = {0, 0, 0};
    int16_t MaterialIndex = -1;
};

struct FCollisionTreeNode
{
    uint16_t TriangleIndex = 0;
    int16_t CoplanarChild = -1;
    int16_t BackChild = -1;
    int16_t FrontChild = -1;
    uint32_t PackedBounds = 0;
};

struct FStaticMeshSourceTriangle
{
    FVector Vertices[3];
    FMeshUV UVs[3][StaticMeshMaxUVChannels]; // corner, channel
    FColor Colors[3];
    int32_t MaterialIndex = 0;
    uint32_t SmoothingMask = 0;
    int32_t NumUVs = 0;
    UObject* LegacyMaterial = nullptr;
    int32_t LegacyPolyFlags = 0;
};

struct FInstanceLightRecord
{
    AActor* Light = nullptr;
    TArray<uint8_t> VisibilityBits;
    int32_t LightState = 0;
};

enum EStaticMeshCollisionType : uint8_t
{
    NoMeshCollisions = 0,
    UseCollisionMeshAsConvex = 1,
    UseCollisionMeshAsPolySoup = 2,
    UseVisualMeshAsConvex = 3,
    UseVisualMeshAsPolySoup = 4,
    ForceUseVisualMeshAsPolySoup = 5,
};

// Where an actor places a mesh for a query: matrices between the mesh's
// frame and the world, the actor's material overrides (its skins) and its
// use-cylinder-collision flag. No actor: the identity and no overrides.
struct FMeshPlacement
{
    AActor* Actor = nullptr;
    FMatrix LocalToWorld = IdentityMatrix;
    FMatrix WorldToLocal = IdentityMatrix;
    bool bUseCylinderCollision = false;
};
// The placement of an actor (null: the identity): its location, rotation,
// draw scale and 3D draw scale and its pivot offset.
FMeshPlacement MakeMeshPlacement(AActor* Actor);

class UStaticMesh : public UPrimitive
{
    MG_DECLARE_CLASS(UStaticMesh, UPrimitive, u"StaticMesh")

public:
    UStaticMesh();
    ~UStaticMesh() override;
    // Declares the StaticMeshMaterial struct and the Materials property, so
    // the material list travels with the mesh's tagged values.
    static void StaticConstructor(UObject* Defaults);
    void SerializeContents(FSerializer& Ar) override;
    // Marks the after-load step done; rebuilds a mesh of an old build.
    void AfterLoad() override;

    // Turns the source triangles into every render and collision array and
    // the bounds. False (Error set, the derived data empty) when a set is
    // beyond what 16-bit indices and the collision tree can hold or a
    // material index is out of range.
    bool Build(FString* Error = nullptr);
    // Empties every render and collision array the build derives.
    void EmptyDerivedData();

    // ---- Primitive operations (the actor may be null).
    // 0 on a hit (Hit filled), 1 when clear.
    int32_t CollidePoint(FCheckHit& Hit, AActor* Actor, const FVector& Point, const FVector& Extent, uint32_t Flags);
    int32_t CollideLine(FCheckHit& Hit, AActor* Actor, const FVector& End, const FVector& Start, const FVector& Extent,
                        uint32_t Flags, uint32_t TraceFlags);
    // The primitive's checks and bounds for an actor met by its mesh.
    int32_t PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                       uint32_t ExtraNodeFlags) override;
    int32_t LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start, const FVector& Extent,
                      uint32_t ExtraNodeFlags, uint32_t TraceFlags) override;
    FBox GetCollisionBoundingBox(const AActor* Owner) override;
    bool UseCylinderCollision(const AActor* Owner) override;
    // The same with the placement given.
    int32_t CollidePointPlaced(FCheckHit& Hit, const FMeshPlacement& Placement, const FVector& Point,
                               const FVector& Extent);
    int32_t CollideLinePlaced(FCheckHit& Hit, const FMeshPlacement& Placement, const FVector& End, const FVector& Start,
                              const FVector& Extent);
    FBox GetDrawBounds(AActor*) const { return BoundingBox; }
    FSphere GetDrawSphere(AActor*) const { return BoundingSphere; }
    FBox GetCollisionBounds(AActor* Actor) const;
    int32_t CollidesAsCylinder(AActor* Actor) const;
    FVector GetOverlapExtent(AActor* Actor) const;
    FVector GetOverlapCentre(AActor* Actor) const;
    void GetCenterAndExtent(AActor* Actor, FVector& Center, FVector& Extent) const;

    // The material of a hit on a triangle of material index Index.
    UObject* HitMaterial(AActor* Actor, int32_t Index) const;

    // The encroachment box of an actor met by its mesh.
    FVector GetEncroachExtent(const AActor* Owner) override;
    FVector GetEncroachCenter(const AActor* Owner) override;

    TArray<FStaticMeshRenderSection> RenderSections;
    FStaticMeshInterleavedStream InterleavedStream;
    FMeshDataStream RenderVertices;
    FVertexArrayResource VertexColors;
    FVertexArrayResource VertexAlphas;
    TArray<FStaticMeshTexCoordStream> TexCoordStreams;
    FIndexBufferResource RenderIndices;
    TArray<FStaticMeshMaterial> Materials;
    TArray<FPlane> VisualCollisionPlanes;
    TArray<FCollisionFace> VisualCollisionTriangles;
    TArray<FCollisionTreeNode> VisualCollisionNodes;
    FMeshDataStream CollisionVertices;
    TArray<FPlane> CollisionPlanes;
    TArray<FCollisionFace> CollisionFaces;
    TArray<FCollisionTreeNode> CollisionTree;
    FPhysicsShapeSet PhysicsShapes;
    FPhysicsBodyRecord* PhysicsBody = nullptr; // owned
    uint8_t CollisionType = UseVisualMeshAsPolySoup;
    TArray<int32_t> CornerTangentIndices;
    TArray<FPlane> TangentTable; // four-float tangents
    TArray<FVector> CornerNormals;
    TDeferredLoadArray<FStaticMeshSourceTriangle> SourceTriangles;
    TDeferredLoadArray<FStaticMeshSourceTriangle> CollisionSourceTriangles;
    int32_t BuildVersion = 0;
    int32_t AuxiliaryValue = 0;
    UObject* LegacyVertexStream = nullptr;
    UObject* LegacyIndexBuffer = nullptr;
    UObject* LegacyReference = nullptr;
    // Renderer-owned words, never stored.
    int32_t RendererWords[5] = {0, 0, -1, 0, 0};

    // The collision walks' unpacked trees (visual set, collision set), never
    // stored: filled by the first query, dropped by a build or a load.
    mutable FCollisionWalkCache WalkCaches[2];
    void ResetCollisionWalkCaches() const
    {
        for (FCollisionWalkCache& Cache : WalkCaches)
            Cache.Reset();
    }
};

class UStaticMeshInstance : public UObject
{
    MG_DECLARE_CLASS(UStaticMeshInstance, UObject, u"StaticMeshInstance")

public:
    UStaticMeshInstance() = default;
    void SerializeContents(FSerializer& Ar) override;

    TArray<FInstanceLightRecord> InstanceLights;
    FVertexArrayResource InstanceColors;
};

// Checks every index a loaded mesh holds against the array it points into;
// false with Error naming the first fault.
bool ValidateStaticMesh(const UStaticMesh& Mesh, FString& Error);

// The cast used across the engine: the object when its class is StaticMesh
// or derives from it, else null.
UStaticMesh* CastToStaticMesh(UObject* Object);

// The source triangle's stored form: the nine vertex floats, NumUVs, the
// corners' pairs of each channel in use, the three colours, the material
// index and the smoothing mask (the versions this program reads).
FSerializer& operator<<(FSerializer& Ar, FStaticMeshSourceTriangle& Triangle);
