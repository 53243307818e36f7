#pragma once
// Projectors: actors that throw a texture along their rotation onto the BSP,
// static meshes and meshes. A projector keeps its frustum and texture
// matrices; attaching hangs one shared, counted render record
// (FProjectorRenderInfo) on every surface and actor it reaches. Requests to
// attach, detach and abandon are queued on the level (LevelProjectors.h) and
// carried out by the level's update within a time budget.

#include "core/math/Box.h"
#include "core/math/Matrix.h"
#include "engine/ProjectorMaterialSet.h"
#include "engine/actor/Actor.h"

#include <atomic>
#include <cstdint>

class AProjector;
struct FNativeFunctionRow;

// ProjectorFlags bits.
inline constexpr uint32_t PRF_ProjectOnBSP = 1u << 0;
inline constexpr uint32_t PRF_ProjectOnStaticMeshes = 1u << 1;
inline constexpr uint32_t PRF_ProjectOnMeshes = 1u << 3;
inline constexpr uint32_t PRF_NeverExpires = 1u << 4;
inline constexpr uint32_t PRF_ClipBSP = 1u << 5;
inline constexpr uint32_t PRF_ClipStaticMeshes = 1u << 6;
inline constexpr uint32_t PRF_DrawBit7 = 1u << 7;
inline constexpr uint32_t PRF_UseGradient = 1u << 8;
inline constexpr uint32_t PRF_ProjectOnBackfaces = 1u << 9;
inline constexpr uint32_t PRF_DrawBit10 = 1u << 10;
inline constexpr uint32_t PRF_StaticMeshGeometry = 1u << 12;
inline constexpr uint32_t PRF_Dynamic = 1u << 13;

// The render record's DrawFlags bits.
inline constexpr uint32_t PDF_Perspective = 0x1;
inline constexpr uint32_t PDF_Bit7 = 0x2;
inline constexpr uint32_t PDF_Gradient = 0x4;
inline constexpr uint32_t PDF_Bit10 = 0x8;
inline constexpr uint32_t PDF_Backfaces = 0x10;

// The receiving actor's bits: it accepts projectors (collision flag bit 3)
// and wants static-mesh geometry built even when the projector does not ask
// for it (display flag bit 4).
inline constexpr uint32_t ProjectorReceiver_Accepts = 0x8;
inline constexpr uint32_t ProjectorReceiver_ForceGeometry = 0x10;

// The trace flags of the attach sweep: every bit but 0 and 2.
inline constexpr uint32_t ProjectorSweepTraceFlags = ~uint32_t(5);
// A trace with this bit always accepts a projector.
inline constexpr uint32_t ProjectorTraceFlag = 0x4000;

// One projector's render record, shared by every surface and actor it is on.
class FProjectorRenderInfo
{
public:
    // Every record is known to the collector while it lives: the materials
    // it holds stay alive, and a condemned one is cleared to null.
    FProjectorRenderInfo();
    ~FProjectorRenderInfo();
    FProjectorRenderInfo(const FProjectorRenderInfo&) = delete;
    FProjectorRenderInfo& operator=(const FProjectorRenderInfo&) = delete;

    AProjector* Projector = nullptr; // null once the projector abandoned or detached it
    int32_t RefCount = 0;
    double LastCheckTime = 0.0;
    double ExpiryTime = 0.0; // 0: no expiry
    FProjectorMaterialSet MaterialSet; // the projector's flags, image and further textures
    UObject* GradientMaterial = nullptr;
    int32_t Dynamic = 0;
    int32_t BlendKind = 0;
    FMatrix ProjectionMatrix;
    FMatrix InverseProjectionMatrix;
    FVector BoxCenter;
    FVector BoxExtent;
    FPlane FrustumPlanes[6];
    FMatrix GradientMatrix;
    uint32_t DrawFlags = 0;
    FVector ProjectorVector;
    // The projector's flags when it attached: which receivers a dynamic
    // record falls on, even once its projector abandoned it.
    uint32_t ProjectorFlags = 0;

    void AddReference() { ++RefCount; }
    // Drops one reference; frees the record at zero. True when freed.
    bool ReleaseReference();
};

// Live render records (made, not yet freed): a count for leak checks.
int32_t GetLiveProjectorInfoCount();

class AProjector : public AActor
{
    MG_DECLARE_CLASS(AProjector, AActor, u"Projector")

public:
    AProjector() = default;
    ~AProjector() override;
    static void StaticConstructor(UObject* DefaultObject);
    // A projector going away detaches (its level still live) and leaves no
    // request or render record pointing at it.
    void TearDown() override;
    // The set's further textures have no script property: the collector
    // reaches them here (packages never store them).
    void SerializeContents(FSerializer& Ar) override;
    bool IsTraceTarget(AActor* Source, uint32_t TraceFlags) override;

    // Rebuilds the frustum, corners, matrices and box (nothing without a texture).
    void UpdateFrustum();
    // The level's three actions.
    void Attach();
    void Detach(int32_t Immediate);
    void Abandon();
    // Detach with the immediate flag the projector's kind gives.
    void DetachForKind() { Detach((ProjectorFlags & PRF_Dynamic) ? 0 : 1); }

    // The unit axes of the projector's rotation frame.
    void GetFrameAxes(FVector& X, FVector& Y, FVector& Z) const;

    FPlane FrustumPlanes[6]; // near, four sides, far; inside: distance >= 0
    FVector NearCorners[4];
    FVector FarCorners[4];
    FMatrix GradientMatrix;
    FMatrix ProjectionMatrix;
    FBox Box;
    uint8_t BlendKind = 0;
    int32_t FOV = 0; // degrees; 0: orthographic
    int32_t MaxTraceDistance = 1000;
    FProjectorRenderInfo* RenderInfo = nullptr;
    UObject* GradientMaterial = nullptr;
    // RenderFlags, ProjTexture (the image; no frustum without it) and the
    // further textures and values, copied whole into the render record.
    FProjectorMaterialSet MaterialSet;
    FName ProjectTag;
    uint32_t ProjectorFlags = 0;

private:
    FProjectorRenderInfo* MakeRenderInfo() const;
    void AttachToActors(FProjectorRenderInfo* Info);
};

class ADynamicProjector : public AProjector
{
    MG_DECLARE_CLASS(ADynamicProjector, AProjector, u"DynamicProjector")

public:
    ADynamicProjector() = default;
    // Its script detaches and attaches it again (every tick).
    void Reproject();
};

class AShadowProjector : public AProjector
{
    MG_DECLARE_CLASS(AShadowProjector, AProjector, u"ShadowProjector")

public:
    AShadowProjector() = default;
};

// Builds a static mesh's projector geometry for an actor (installed by the
// drawing side; null: the projector goes on the actor's projector list).
// Answers false when the actor already holds geometry of this record.
using FBuildStaticMeshProjector = bool (*)(AActor* Target, FProjectorRenderInfo* Info);
extern FBuildStaticMeshProjector GBuildStaticMeshProjector;

// What the renderer has drawn of the projectors since start-up: decal
// batches and the footprints in them, and of those the footprints on BSP
// surfaces and the dynamic projectors' cuts of surfaces (the PROJECTORS
// command reports them).
struct FProjectorDrawCounts
{
    std::atomic<uint64_t> Batches{0};
    std::atomic<uint64_t> Footprints{0};
    std::atomic<uint64_t> SurfaceFootprints{0};
    std::atomic<uint64_t> DynamicCuts{0};
};
extern FProjectorDrawCounts GProjectorDrawCounts;

// The script natives of the projector.
const FNativeFunctionRow* GetProjectorNativeRows(int32_t& Count);
