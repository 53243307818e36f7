#pragma once
// The mesh base classes and mesh instances. A mesh is a shared asset; the
// per-actor state of an actor that draws or collides with it lives in a mesh
// instance, made on demand and cached on the actor (UMesh::GetInstanceForActor).
// Actors reach their meshes only through that lookup; code without an actor
// uses the mesh's SharedInstance.
//
// UMeshInstance is the mesh-instance interface: its base answers are the
// neutral ones (rate 15, identity frame); ULodMeshInstance keeps the mesh,
// the actor and the status; the skeletal instance overrides the animation
// operations. The static mesh and the BSP model derive from UPrimitive
// directly.

#include "core/Array.h"
#include "core/Names.h"
#include "core/String.h"
#include "core/math/Matrix.h"
#include "core/math/Rotator.h"
#include "core/math/Vector.h"
#include "engine/EngineSubsystems.h"

#include <cstdint>

class AActor;
class UMeshInstance;
class FRenderInterface;
class FSceneNodeBase;
struct FCheckHit;
struct FMeshDrawCall;
struct FMeshDrawScene;
struct FMeshDrawSettings;

// Object flags of a mesh instance: never saved with the level, reclaimed
// once nothing refers to it.
inline constexpr uint32_t MeshInstanceObjectFlags = 0x84004;
// Bits of ULodMeshInstance::Status.
inline constexpr uint32_t MeshInstanceStatus_Kept = 0x1;
inline constexpr uint32_t MeshInstanceStatus_ReleaseWhenIdle = 0x2;

class UMesh : public UPrimitive
{
    MG_DECLARE_CLASS(UMesh, UPrimitive, u"Mesh")

public:
    UMesh() = default;
    // The primitive's stream; SharedInstance only on streams that are not persistent.
    void SerializeContents(FSerializer& Ar) override;

    // The class of this mesh's instances; null: "MeshInstance".
    virtual UClass* GetInstanceClass() { return nullptr; }

    // The instance through which Actor (may be null) uses Mesh: the actor's
    // own, made or replaced as needed, or the mesh's shared one.
    static UMeshInstance* GetInstanceForActor(UMesh* Mesh, AActor* Actor);

    UMeshInstance* SharedInstance = nullptr;
};

// A legacy face: three wedge indices, a material and an auxiliary material.
struct FLegacyMeshFace
{
    uint16_t Wedges[3] = {0, 0, 0};
    uint8_t MaterialIndex = 0;
    uint8_t AuxMaterialIndex = 0;
};

// A legacy 40-byte wedge: point index, two bytes, then nine floats (U, V,
// normal, tangent and sign).
struct FLegacyMeshWedge
{
    uint16_t PointIndex = 0xFFFF;
    uint8_t Pad[2] = {0xFF, 0xFF};
    float Values[9] = {};
};

struct FLodMeshRecord
{
    UObject* Object = nullptr;
    FVector A, B, C;
    uint8_t Bytes[4] = {};
    FVector D;
};

class ULodMesh : public UMesh
{
    MG_DECLARE_CLASS(ULodMesh, UMesh, u"LodMesh")

public:
    ULodMesh() = default;
    void SerializeContents(FSerializer& Ar) override;
    UClass* GetInstanceClass() override;
    virtual void GetCounts(int32_t& First, int32_t& Second)
    {
        First = 0;
        Second = 0;
    }

    int32_t LodVersion = 0;
    int32_t LodValueA = 0;
    TArray<int32_t> LodWords;
    TArray<UObject*> Materials;
    FVector MeshScale{1.0f, 1.0f, 1.0f};
    FVector MeshOrigin;
    FRotator RotationOrigin;
    TArray<uint16_t> LegacyFaceLevels;
    TArray<FLegacyMeshFace> LegacyFaces;
    TArray<uint16_t> LegacyCollapseLinks;
    TArray<FLegacyMeshWedge> LegacyWedges;
    TArray<int64_t> LegacyPairs; // two 32-bit words each, low first
    float ScaledRadius = 0.0f;
    float LodDistanceFactor = 0.0f;
    int32_t LodMinPoints = 0;
    int32_t LodValueFour = 0;
    float LodDepthOffset = 0.0f;
    int32_t LodValueSix = 0;
    int32_t LodCentreOnRoot = 0;
    FLodMeshRecord LodRecord;
    int32_t LodLastWords[2] = {0, 0};
};

class UMeshInstance : public UPrimitive
{
    MG_DECLARE_CLASS(UMeshInstance, UPrimitive, u"MeshInstance")

public:
    UMeshInstance() = default;

    virtual AActor* GetActor() { return nullptr; }
    virtual void SetActor(AActor*) {}
    virtual AActor* GetActorCounterpart() { return nullptr; }
    virtual UMesh* GetMesh() { return nullptr; }
    virtual void SetMesh(UMesh*) {}
    virtual void SetStatus(uint32_t) {}
    virtual uint32_t GetStatus() { return 0; }
    virtual int32_t AdvanceAnimation(float) { return 0; }
    virtual int32_t SequenceCount() { return 0; }
    virtual UObject* SequenceAt(int32_t) { return nullptr; }
    virtual UObject* SequenceByName(FName) { return nullptr; }
    virtual FName SequenceName(UObject*) { return FName(); }
    virtual FName SequenceGroup(UObject*) { return FName(); }
    virtual int32_t SequenceInGroup(UObject*, FName) { return 0; }
    virtual float SequenceFrameCount(UObject*) { return 0.0f; }
    virtual float SequenceRate(UObject*) { return 15.0f; }
    virtual int32_t NotifyCount(UObject*) { return 0; }
    virtual float NotifyTimeAt(UObject*, int32_t) { return 0.0f; }
    virtual const FString& NotifyTextAt(UObject*, int32_t);
    virtual UObject* NotifyObjectAt(UObject*, int32_t) { return nullptr; }
    virtual UObject* GetMaterial(int32_t, AActor*) { return nullptr; }
    virtual void Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
    virtual FMatrix MeshFrameInWorld(int32_t) { return IdentityMatrix; }
    // Draws the owner's mesh for one draw call; Render draws only its overlay
    // materials. Arguments may be null: nothing is drawn without a call and
    // a render interface.
    virtual void PrepareFrame(const FMeshDrawCall*, const FMeshDrawScene*, FSceneNodeBase*, FRenderInterface*,
                              const FMeshDrawSettings*)
    {
    }
    virtual void Render(const FMeshDrawCall*, const FMeshDrawScene*, FSceneNodeBase*, FRenderInterface*,
                        const FMeshDrawSettings*)
    {
    }
    virtual void SetScale(const FVector&) {}
    virtual void UpdateBounds() {}

    // The primitive operations asked of the instance go to its mesh: the
    // point and line checks (an instance without a mesh is never hit) and
    // the draw bounds.
    int32_t PointCheck(FCheckHit& Hit, AActor* Owner, const FVector& Location, const FVector& Extent,
                       uint32_t ExtraNodeFlags) override;
    int32_t LineCheck(FCheckHit& Hit, AActor* Owner, const FVector& End, const FVector& Start, const FVector& Extent,
                      uint32_t ExtraNodeFlags, uint32_t TraceFlags) override;
    FBox GetDrawBounds(AActor* Actor);
    FSphere GetDrawSphere(AActor* Actor);
};

class ULodMeshInstance : public UMeshInstance
{
    MG_DECLARE_CLASS(ULodMeshInstance, UMeshInstance, u"LodMeshInstance")

public:
    ULodMeshInstance() = default;

    AActor* GetActor() override { return Actor; }
    void SetActor(AActor* InActor) override { Actor = InActor; }
    AActor* GetActorCounterpart() override;
    UMesh* GetMesh() override { return Mesh; }
    void SetMesh(UMesh* InMesh) override { Mesh = InMesh; }
    void SetStatus(uint32_t InStatus) override { Status = InStatus; }
    uint32_t GetStatus() override { return Status; }
    virtual void GetVertexPositions(AActor*, void*, int32_t, int32_t&) {}

    UMesh* Mesh = nullptr;
    AActor* Actor = nullptr;
    uint32_t Status = 0;
    uint32_t PoseStampLow = 0;
    uint32_t PoseStampHigh = 0;
    uint32_t InstanceWords[3] = {0, 0, 0};
    int32_t IgnoreMeshOrigin = 0;
    int32_t SimpleMeshToWorld = 0;
};

// The object when its class, or one up its chain, is the named class; else null.
UObject* CastToSkeletalMesh(UObject* Object);
UObject* CastToSkeletalMeshInstance(UObject* Object);
