#pragma once
// USkeletalMesh: the skinned-mesh asset. It keeps its skin once as raw arrays
// (points, wedges, faces, influences and the progressive-reduction data), the
// reference skeleton with its derived tables, up to nine LOD levels built
// from the skin (SkeletalLod.cpp), attach aliases, per-bone physics records
// and a default animation. Per-actor state lives in the actor's skeletal
// mesh instance; the mesh is shared and read-only during play.
//
// The stored form is SkeletalMeshSerialize.cpp. Everything a load takes from
// the stream that is later used as an index (parents, alias tables, wedge
// and point indices of faces and influences, section ranges, the skin
// stream's shape) is checked before it is used; a mesh that fails is
// refused: the stream's error is set and the faulty part emptied.

#include "core/Array.h"
#include "core/DeferredLoadArray.h"
#include "core/SerializeMath.h"
#include "mesh_anim/Mesh.h"
#include "mesh_anim/skeletal/BoneController.h"
#include "mesh_anim/skeletal/Skinning.h"
#include "mesh_anim/skeletal/asset/LodBuild.h"
#include "mesh_anim/skeletal/asset/SectionStream.h"
#include "mesh_anim/skeletal/asset/Skeleton.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class UMeshAnimation;

inline constexpr int32_t SkeletalMaxLodLevels = 9;
inline constexpr int32_t SkeletalMaxInfluences = 7;
// The package version from which wedges, render vertices and rigid vertices
// carry their full records.
inline constexpr int32_t SkeletalFullRecordVersion = 212;

// A 40-byte skin wedge: point index, two unused bytes, U, V, normal, tangent
// and its sign.
struct FSkinWedge
{
    uint16_t PointIndex = 0;
    uint8_t Pad[2] = {0, 0};
    float U = 0.0f;
    float V = 0.0f;
    FVector Normal;
    FVector Tangent;
    float TangentSign = 0.0f;
};
static_assert(sizeof(FSkinWedge) == 40);

// One bone's share of a point.
struct FSkinInfluence
{
    float Weight = 0.0f;
    uint16_t PointIndex = 0;
    uint16_t BoneIndex = 0;
};
static_assert(sizeof(FSkinInfluence) == 8);

// A section of a LOD level: ten 16-bit values, of which the build sets the
// material, the wedge range and the face range. A rigid section names its
// bone in Bone.
struct FSkeletalSection
{
    uint16_t MaterialIndex = 0;
    uint16_t Bone = 0;
    uint16_t LowestWedge = 0;
    uint16_t HighestWedge = 0;
    uint16_t WedgeRange = 0;
    uint16_t MemoryValue = 0; // not stored
    uint16_t Values[2] = {0, 0};
    uint16_t FirstFace = 0;
    uint16_t FaceCount = 0;
};
static_assert(sizeof(FSkeletalSection) == 20);

// The render record of a LOD level: two render objects (in-memory copies
// only), three words and the rigid sections' static vertices.
struct FSkeletalRigidData
{
    UObject* RenderObjects[2] = {nullptr, nullptr};
    uint32_t Words[3] = {0, 0, 0};
    FSectionVertexStream Vertices;
};

// One LOD level: a reduced copy of the skin, the render vertices with packed
// normals, the sections, the index buffer and the skin stream the skinning
// walks (format in Skinning.h).
struct FSkeletalLodModel
{
    TArray<uint32_t> SkinStream;
    TArray<FSkinRenderVertex> RenderVertices;
    int32_t SkinVertexCount = 0;
    TArray<FSkeletalSection> Sections;
    TArray<FSkeletalSection> RigidSections;
    FIndexBufferResource IndexBuffer;
    FIndexBufferResource RigidIndexBuffer;
    FSkeletalRigidData Rigid;
    TArray<FSkinInfluence> Influences;
    TArray<FSkinWedge> Wedges;
    TArray<FSkinLodFace> Faces;
    TArray<FVector> Points;
    float SizeThreshold = 0.0f;
    float SizeHysteresis = 0.0f;
    int32_t SharedPointCount = 0;
    int32_t MaxInfluences = 0;
    uint32_t LodWords[2] = {0, 0};
    TArray<int32_t> MemoryOnly;

    // Every array released, the scalars zeroed.
    void Reset();
};

// Per-bone collision shapes and physical bodies for rag-dolls.
struct FBoneShapeSet
{
    FPhysicsShapeSet Shapes;
    FName Bone;
    int32_t Enabled = 1;
    uint8_t ShapeSettings[8] = {255, 255, 255, 255, 255, 255, 255, 255};
};

struct FBoneBody
{
    FPhysicsBodyRecord Body;
    FName Bone;
};

// Skin of packages whose LodVersion is below 2.
struct FLegacyInfluenceGroup
{
    TArray<uint16_t> Points;
    int32_t FirstInfluence = 0;
};

struct FLegacyInfluence
{
    uint16_t Weight = 0; // 1/65535 units
    uint16_t Bone = 0;
};

// One of the four cached section sets (in-memory copies only).
struct FCachedSectionSet
{
    uint32_t Word0 = 0;
    TArray<uint16_t> Halves;
    uint32_t Word1 = 0;
    TArray<FCachedSection> Sections;
};

struct FRuntimeWords
{
    uint16_t Values[8] = {};
};

class USkeletalMesh : public ULodMesh
{
    MG_DECLARE_CLASS(USkeletalMesh, ULodMesh, u"SkeletalMesh")

public:
    USkeletalMesh() = default;
    void SerializeContents(FSerializer& Ar) override;
    // Converts a legacy skin, and builds the four default LOD levels when the
    // mesh has none.
    void AfterLoad() override;
    // "SkeletalMeshInstance" once that class is registered, else the LOD
    // mesh's instance class.
    UClass* GetInstanceClass() override;
    // The render bounds of Owner's instance of the mesh (made when Owner has
    // none yet), mesh space; the mesh's own without an instance.
    FBox GetDrawBounds(AActor* Owner);
    FSphere GetDrawSphere(AActor* Owner);
    // The primitive's render bounds are the draw bounds. The owner is not
    // changed beyond the instance cached on it.
    FBox GetRenderBoundingBox(const AActor* Owner) override { return GetDrawBounds(const_cast<AActor*>(Owner)); }
    FSphere GetRenderBoundingSphere(const AActor* Owner) override { return GetDrawSphere(const_cast<AActor*>(Owner)); }

    // ---- Skin and LOD levels (SkeletalLod.cpp).
    // Builds or removes one LOD level: Reduction is the fraction of the skin's
    // points kept (0 removes the last level), Threshold the level's size
    // threshold, MaxInfluences clamped to 1..7; OptimiseOrder reorders the
    // faces for neighbouring triangles.
    void GenerateLodLevel(int32_t Level, float Reduction, float Threshold, int32_t MaxInfluences, bool OptimiseOrder);
    // Rebuilds the skin arrays from the legacy arrays.
    void ConvertLegacySkin();
    // Loads the skin arrays still on disk and checks their indices; a skin
    // that points outside itself is emptied (with a warning). False then.
    bool LoadSkin();
    // Empties the six streamed skin arrays.
    void EmptySkin();
    // The mesh's bounding box and sphere from its skin points, enlarged for
    // animation.
    void UpdateSkinBounds();

    // The first bone named Name (aliases not considered), -1 when none.
    int32_t FindBoneLinear(FName Name) const { return Skeleton.FindBoneLinear(Name); }

    // Skin.
    TDeferredLoadArray<FVector> SkinPoints;
    TArray<uint8_t> SkinScratch; // never stored
    TDeferredLoadArray<FSkinWedge> SkinWedges;
    TDeferredLoadArray<FSkinFace> SkinFaces;
    TDeferredLoadArray<FSkinInfluence> SkinInfluences;
    TDeferredLoadArray<uint16_t> SkinCollapseLinks;
    TDeferredLoadArray<uint16_t> SkinFaceLevels;

    // The reference skeleton with its aliases and derived tables.
    FSkeleton Skeleton;
    uint32_t SkeletalWord = 0;
    TArray<FSkeletalLodModel> LodLevels;
    TArray<FVector> LegacyPoints;
    TArray<FLegacyInfluenceGroup> LegacyInfluenceGroups;
    TArray<FLegacyInfluence> LegacyInfluences;
    UMeshAnimation* DefaultAnimation = nullptr;
    UObject* DefaultAnimationKey = nullptr;
    FCachedSectionSet CachedSections[4];
    TArray<FBoneShapeSet> BoneShapeSets;
    TArray<FBoneBody> BoneBodies;
    uint32_t PhysicsWord = 0;
    // One frame per bone taking a mesh-space point into the bone's reference frame.
    TArray<FCoords> InverseRefPose;
    TArray<FRuntimeWords> RuntimeWordArray;
};

// The skin element records' stored forms.
FSerializer& operator<<(FSerializer& Ar, FSkinWedge& Wedge);
FSerializer& operator<<(FSerializer& Ar, FSkinFace& Face);
FSerializer& operator<<(FSerializer& Ar, FSkinInfluence& Influence);
FSerializer& operator<<(FSerializer& Ar, FSkinLodFace& Face);
FSerializer& operator<<(FSerializer& Ar, FSkeletalLodModel& Model);
FSerializer& operator<<(FSerializer& Ar, FSkinRenderVertex& Vertex);
FSerializer& operator<<(FSerializer& Ar, FSkeletalSection& Section);
FSerializer& operator<<(FSerializer& Ar, FCachedSection& Section);
FSerializer& operator<<(FSerializer& Ar, FBoneShapeSet& Set);
FSerializer& operator<<(FSerializer& Ar, FBoneBody& Body);
FSerializer& operator<<(FSerializer& Ar, FLegacyInfluenceGroup& Group);
FSerializer& operator<<(FSerializer& Ar, FLegacyInfluence& Influence);
FSerializer& operator<<(FSerializer& Ar, FRuntimeWords& Words);

// The skeletal mesh instance's own fields on in-memory streams (a package
// holds none of them): the two controller lists, the LOD index and distance,
// the instance words, two dropped arrays and the bone coordinates. Nothing
// on persistent streams.
void SerializeSkeletalInstanceState(FSerializer& Ar, TArray<FBoneController>& Controllers,
                                    TArray<FBoneController>& WorldControllers, int32_t& LodIndex, float& LodDistance,
                                    TArray<uint32_t>& InstanceWords, TArray<FCoords>& BoneCoords);
FSerializer& operator<<(FSerializer& Ar, FBoneController& Controller);

// Null when the level can be drawn and skinned safely: indices and section
// ranges inside the wedges, influences and wedges inside the level's points,
// a skin stream that ends with its end word. Else why not.
const char16_t* ValidateLodModel(const FSkeletalLodModel& Model);

// The mesh when it is a skeletal mesh, else null.
USkeletalMesh* AsSkeletalMesh(UObject* Object);
