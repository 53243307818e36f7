#pragma once
// UModel: the binary space partition of a level's world geometry (and of
// brushes). A tree of splitting planes whose nodes carry convex polygons;
// surfaces give those polygons their material and texture mapping; leaves
// and zones serve visibility; hulls in HullData bound the solid leaves for
// box collision; light maps and render sections carry the lit, batched
// polygons to the render device.
//
// The records are held in native form; their stored form (ModelSerialize.cpp)
// is read and written field by field. Every index a package supplies is
// checked once after loading (ModelValidate.cpp): a model that fails is
// refused and emptied, so the queries may trust the indices they follow.
//
// Queries: zone and leaf lookup (ModelQueries.cpp), collision (ModelCollision.cpp);
// render data: ModelRenderData.h.

#include "core/Array.h"
#include "core/DeferredLoadArray.h"
#include "core/Names.h"
#include "core/String.h"
#include "core/math/Box.h"
#include "core/math/Matrix.h"
#include "core/math/Plane.h"
#include "engine/EngineSubsystems.h"
#include "engine/PointRegion.h"
#include "engine/render/RenderResource.h"

#include <cstdint>

class AActor;
class AZoneInfo;
class ULevel;
class UPolys;
class FProjectorRenderInfo;
struct FCheckHit;
struct FStaticProjectorInfo;

// A polygon holds at most this many vertices.
inline constexpr int32_t ModelPolygonMaxVertices = 19;

// Surface flag bits the model reads.
inline constexpr uint32_t SurfaceFlag_Invisible = 0x1;
inline constexpr uint32_t SurfaceFlag_Backdrop = 0x80;
inline constexpr uint32_t SurfaceFlag_TwoSided = 0x100;
inline constexpr uint32_t SurfaceFlag_Portal = 0x04000000;
inline constexpr uint32_t SurfaceFlag_Occluder = 0x08000000;
inline constexpr uint32_t SurfaceFlag_ShadowInvisible = 0x20000000;

// Node flag bits. NotCsg: the node does not separate solid from empty space.
inline constexpr uint8_t NodeFlag_NotCsg = 0x01;
inline constexpr uint8_t NodeFlag_SolidStart = 0x10; // as an extra query flag: a start in solid is no hit
inline constexpr uint8_t NodeFlag_NonBlocking = 0x20;
// Only these bits survive a load.
inline constexpr uint8_t NodeFlag_StoredMask = 0x1F;

// A hull plane reference with this bit uses its node's plane flipped.
inline constexpr int32_t HullPlaneFlipped = 0x40000000;
// A hull walk takes at most this many plane references.
inline constexpr int32_t HullMaxPlanes = 64;

// A polygon: the source polygons of a model and the portal and occluder
// polygons of its surfaces.
struct FModelPolygon
{
    FVector Origin;
    FVector Normal;
    FVector Vertices[ModelPolygonMaxVertices];
    FVector AxisU;
    FVector AxisV;
    float SurfaceScale = 32.0f;
    AActor* OwnerActor = nullptr;
    int32_t LinkIndex = -1;
    int32_t BrushPolygonIndex = -1;
    FName GroupName;
    uint32_t SurfaceFlags = 0;
    UObject* Material = nullptr; // a material (the drawing side's class)
    int32_t VertexCount = 0;     // 0 .. ModelPolygonMaxVertices
};

struct FModelNode
{
    FPlane Plane;      // a point P is in front when Plane.PlaneDot(P) >= 0
    FPlane NodeSphere; // centre and radius of a sphere around the node
    uint64_t ZoneSet[2] = {0, 0};
    int32_t FirstVertex = 0; // first entry of its polygon in VertexPool
    int32_t SurfaceIndex = -1;
    int32_t BackChild = -1; // -1: a leaf on that side
    int32_t FrontChild = -1;
    int32_t NodeLink = -1; // the next node in the same plane, -1 ends the chain
    int32_t LightMapIndex = -1;
    TArray<FStaticProjectorInfo*> AttachedProjectors;
    int32_t Leaf[2] = {-1, -1}; // back, front
    int32_t SectionIndex = -1;
    int32_t SectionFirstVertex = -1;
    int32_t BoundRef0 = -1;   // start of its back leaf's hull in HullData, -1 none
    int32_t BoundRef1 = -1;   // its box in NodeBoxes, -1 none
    uint8_t Zone[2] = {0, 0}; // back, front
    uint8_t VertexCount = 0;
    uint8_t NodeFlagBits = 0;
};

struct FModelSurface
{
    FModelSurface() = default;
    FModelSurface(const FModelSurface&) = delete;
    FModelSurface& operator=(const FModelSurface&) = delete;
    ~FModelSurface();

    FPlane Plane;
    UObject* Material = nullptr;
    uint32_t SurfaceFlags = 0;
    int32_t BaseIndex = 0;   // into Positions
    int32_t NormalIndex = 0; // into Directions
    int32_t AxisUIndex = 0;
    int32_t AxisVIndex = 0;
    FModelPolygon* Polygon = nullptr; // owned; the portal or occluder polygon
    float SurfaceScale = 32.0f;
};

struct FModelLeaf
{
    int32_t LeafZone = 0;
    int32_t LeafLink = -1;
};

// One vertex of a render section; also the vertex stream's layout.
struct FModelVertex
{
    FVector Position;
    FVector Normal;
    FPlane Tangent; // W is +1 or -1
    float TexCoord[2] = {0.0f, 0.0f};
    float LightMapCoord[2] = {0.0f, 0.0f};
};
static_assert(sizeof(FModelVertex) == 56);

// A render section: the polygons of nodes that share material, flags,
// light-map page and zone pair, as one vertex stream.
class FModelSection final : public FVertexStream
{
public:
    // Takes a new render cache id.
    FModelSection();

    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return int32_t(sizeof(FModelVertex)); }
    int32_t GetByteSize() override { return Vertices.Num() * int32_t(sizeof(FModelVertex)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FModelVertex> Vertices;
    uint64_t CacheId = 0;
    int32_t Revision = 0;
    int32_t NodeCount = 0;
    UObject* Material = nullptr;
    uint32_t SurfaceFlags = 0;
    int32_t PageIndex = -1;
    int32_t ZoneKey = -1; // not stored
    int32_t SpareA = 0;
    int32_t SpareB = 0;
};

struct FModelLightBitmap
{
    AActor* LightActor = nullptr;
    TArray<uint8_t> Bits;
    int32_t BitmapSizeX = 0;
    int32_t BitmapSizeY = 0;
    int32_t BitmapValues[4] = {0, 0, 0, 0};
    int32_t BitmapExtra = 0;
};

// One lit node's light map, placed inside a 512 x 512 light-map page.
struct FModelLightMap
{
    ULevel* Level = nullptr;
    int32_t PageIndex = -1;
    int32_t AuxIndex0 = 0; // its surface
    int32_t AuxIndex1 = 0; // its zone
    int32_t OffsetX = 0;   // texels inside the page
    int32_t OffsetY = 0;
    int32_t SizeX = 0;
    int32_t SizeY = 0;
    int32_t Revision = 0;
    FMatrix WorldToMapMatrix; // world position to texel position inside the map
    FVector MapOrigin;        // world position of texel (x, y): MapOrigin + x MapAxisX + y MapAxisY
    FVector MapAxisX;
    FVector MapAxisY;
    TArray<FModelLightBitmap> Bitmaps;
};

inline constexpr int32_t LightMapPageSize = 512;

// A light-map page: the light maps listed in ComposedLightMaps, composed
// into one texture, with its inner texture's two mip levels kept in the
// package until asked for.
struct FModelLightMapPage
{
    FModelLightMapPage();
    FModelLightMapPage(const FModelLightMapPage&) = delete;
    FModelLightMapPage& operator=(const FModelLightMapPage&) = delete;

    ULevel* Level = nullptr;
    TArray<int32_t> ComposedLightMaps; // indices into LightMaps
    TDeferredLoadArray<uint8_t> Mip0;
    TDeferredLoadArray<uint8_t> Mip1;
    uint8_t Format = 5;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t InnerRevision = 0;
    uint8_t UBits = 0; // BitsForCount(Width)
    uint8_t VBits = 0;
    uint64_t InnerCacheId = 0; // the inner texture's (type RCT_Texture)
    uint64_t CacheId = 0;
    int32_t Revision = 0;
};

struct FModelZone
{
    AZoneInfo* ZoneActor = nullptr;
    int32_t ZoneValue = 0;
};

// A projector's footprint on one node.
struct FProjectorVertex
{
    FVector Position;
    FVector Normal; // the node plane's
    float Attenuation = 0.0f;
};
struct FProjectorBaseCoord
{
    float U = 0.0f;
    float V = 0.0f;
};
struct FStaticProjectorInfo
{
    // Known to the collector while it lives (its base material is kept).
    FStaticProjectorInfo();
    ~FStaticProjectorInfo();
    FStaticProjectorInfo(const FStaticProjectorInfo&) = delete;
    FStaticProjectorInfo& operator=(const FStaticProjectorInfo&) = delete;

    FProjectorRenderInfo* RenderInfo = nullptr; // counted: one reference while held
    UObject* BaseMaterial = nullptr;            // the surface material whose coordinates the projection also needs
    TArray<FProjectorVertex> FootprintVertices;
    TArray<FProjectorBaseCoord> BaseCoords; // one pair per footprint vertex with a BaseMaterial
    int32_t BaseTwoSided = 0;
    // A static mesh's footprint: a triangle list into FootprintVertices, the
    // section material's back-to-front need, the actor's matrix at the build.
    TArray<uint16_t> FootprintIndices;
    uint8_t TranslucentBase = 0;
    FMatrix BuildMatrix;
};

// Where an actor places a model (a mover, a brush): the checks then run in
// world space through these matrices.
struct FModelPlacement
{
    AActor* Actor = nullptr;
    FMatrix LocalToWorld = IdentityMatrix;
    FMatrix WorldToLocal = IdentityMatrix;
    // The actor's draw scale is not 1 or its 3D draw scale not (1, 1, 1):
    // normals taken to world space are made unit again.
    bool bScaled = false;
};

class UPolys : public UObject
{
    MG_DECLARE_CLASS(UPolys, UObject, u"Polys")

public:
    UPolys() = default;
    // The polygon count as a compact index, then each polygon in the form of
    // a surface's polygon.
    void SerializeContents(FSerializer& Ar) override;

    TArray<FModelPolygon> Polygons;
};

class UModel : public UPrimitive
{
    MG_DECLARE_CLASS(UModel, UPrimitive, u"Model")

public:
    UModel() = default;
    ~UModel() override;
    void SerializeContents(FSerializer& Ar) override;
    // Detaches the projectors, then the object tear-down.
    void TearDown() override;

    // Empties the model: the projectors are detached (Level given, or the
    // level of the light maps); every array but the surface data (with
    // ClearSurfaceData, that too) is emptied; with CreateNewPolygons a new
    // UPolys in the model's outer becomes SourcePolygons; ModelValueC = 4 and
    // no zones.
    void ClearModel(bool ClearSurfaceData, bool CreateNewPolygons, ULevel* Level = nullptr);

    // ---- Zones and leaves.
    // The zone and leaf of a point; a model without nodes answers
    // (DefaultZoneActor, -1, 0).
    FPointRegion LocatePointZone(AZoneInfo* DefaultZoneActor, const FVector& Point) const;
    // The leaves (not -1) a box reaches, in the order found. With UseSphere a
    // box of about equal sides is reached by its bounding sphere.
    void FindLeavesTouchingBox(const FBox& Box, TArray<int32_t>& OutLeaves, bool UseSphere) const;

    // ---- Collision (Placement: null for a model in world space).
    // 1 when the point (or the box of half size Extent centred on it) lies in
    // empty space; 0 when it touches solid space, with Hit filled.
    int32_t CollidePoint(FCheckHit& Hit, const FModelPlacement* Placement, const FVector& Point, const FVector& Extent,
                         uint32_t ExtraNodeFlags) const;
    // 1 when the segment (or the box of half size Extent swept along it) is
    // clear; 0 on a hit, with Hit filled. Trace flag 0x1000 asks for the
    // material of the surface hit.
    int32_t CollideLine(FCheckHit& Hit, const FModelPlacement* Placement, const FVector& End, const FVector& Start,
                        const FVector& Extent, uint32_t ExtraNodeFlags, uint32_t TraceFlags) const;
    // 1 when the segment lies wholly in empty space.
    int32_t QuickCollideLine(const FVector& End, const FVector& Start) const;
    FBox GetCollisionBounds(const FModelPlacement* Placement) const;
    void GetCenterAndExtent(const FModelPlacement* Placement, FVector& Center, FVector& Extent) const;
    // The node of Node's coplanar chain whose polygon contains the point, or -1.
    int32_t FindPolygonAtPoint(int32_t Node, const FVector& Point) const;
    // The nodes whose polygons a projector's box and frustum planes reach,
    // facing against Direction; the count.
    int32_t GatherProjectorNodes(TArray<int32_t>& OutNodes, const FBox& Box, const FPlane* Planes, int32_t PlaneCount,
                                 const FVector& Direction) const;

    // ---- As an actor's collision primitive (a brush, a mover): the checks
    // run in the actor's frame (ModelPrimitive.cpp); without an owner, in
    // world space.
    int32_t PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                       uint32_t ExtraNodeFlags) override;
    int32_t LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start, const FVector& Extent,
                      uint32_t ExtraNodeFlags, uint32_t TraceFlags) override;
    FBox GetCollisionBoundingBox(const AActor* Owner) override;
    bool UseCylinderCollision(const AActor*) override { return false; }
    // The space around the root counts as empty (the queries' starting side).
    bool IsOutsideEmpty() const { return ModelValueA != 0; }

    UPolys* SourcePolygons = nullptr;
    TArray<FModelNode> Nodes;   // node 0 is the root
    TArray<int32_t> VertexPool; // point indices into Positions
    TArray<FVector> Directions; // normals and texture axes of the surfaces
    TArray<FVector> Positions;
    TArray<FModelSurface> Surfaces;
    TArray<FBox> NodeBoxes;
    // Hulls of the solid leaves: plane references (node index, HullPlaneFlipped
    // for the flipped plane) up to -1, then the hull's box as six float bit
    // patterns (minimum X, Y, Z, maximum X, Y, Z).
    TArray<int32_t> HullData;
    TArray<FModelLeaf> Leaves;
    TArray<AActor*> LightActors;
    TArray<FModelSection> Sections;
    TArray<FModelLightMapPage*>
        LightMapPages; // owned; pages keep a fixed address (their mips are attached to the loader)
    TArray<FModelLightMap> LightMaps;
    int32_t ModelValueA = 0; // non-zero: the space outside every node is empty
    int32_t ModelValueB = 0;
    int32_t ModelValueC = 0;
    TSArray<FModelZone> Zones; // zone numbers in nodes index this array

private:
    void EmptyLightMapPages();
};

// Checks every index and count of a loaded model against the arrays it
// refers to. Empty OutError when the model is sound; else the first fault
// found, naming the array, the element and the field.
bool ValidateModel(const UModel& Model, FString& OutError);
