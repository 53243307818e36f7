#pragma once
// Drawing a skeletal mesh: the level-of-detail choice from the mesh's size
// on screen, software skinning of a level with the saved pose, the stream
// that skins on demand when the vertex pool copies it, and the draw of a
// level's skinned and rigid sections and overlay materials through the
// render interface. The mesh instance gathers what these need from its owner
// and the scene (SkeletalDrawSetup) and calls them from its PrepareFrame and
// Render.

#include "core/Array.h"
#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "mesh_anim/skeletal/asset/SectionStream.h"

#include <cstdint>
#include <span>

class FLightInfo;
class FRenderInterface;
class UMaterial;
class USkeletalMesh;
struct FSkeletalLodModel;

// What the level-of-detail choice reads of the view, the owner and the game.
struct FSkeletalLodInputs
{
    float FieldOfView = 90.0f; // degrees
    int32_t ViewportWidth = 0; // pixels
    float CentreDepth = 0.0f;  // W of the centre projected through the view
    float LodBias = 1.0f;      // the owner's level-of-detail bias
    float DrawScale = 1.0f;    // the owner's
    FVector DrawScale3D{1.0f, 1.0f, 1.0f};
    uint64_t RenderFrameStamp = 0;
    int32_t SkeletalDetail = 2;   // the global skeletal detail setting
    bool FromPrepareFrame = true; // false: from Render
    // PrepareFrame only: the local player's pawn in a state that wants its
    // mesh at full detail.
    bool ForceFinest = false;
};

struct FSkeletalLodState
{
    int32_t LodIndex = 0;
    uint64_t LodStamp = ~uint64_t(0);
    float ScreenSize = 0.0f;
};

// Whether a pose saved at PrevPoseStamp may be drawn in the render frame
// RenderFrameStamp: not when it is more than one frame old.
inline bool SkeletalPoseIsDrawable(uint64_t PrevPoseStamp, uint64_t RenderFrameStamp)
{
    return RenderFrameStamp == 0 || PrevPoseStamp >= RenderFrameStamp - 1;
}

// The mesh's size on screen. A mesh whose distance term is zero (no
// distance factor) counts as infinitely large: its finest level is drawn.
float SkeletalScreenSize(const USkeletalMesh& Mesh, const FSkeletalLodInputs& In);

// Picks State.LodIndex, at most once per render frame: the first level whose
// threshold is below the screen size (with hysteresis on the way to coarser
// levels), moved by the detail setting; always a level the mesh has.
void ChooseSkeletalLod(const USkeletalMesh& Mesh, const FSkeletalLodInputs& In, FSkeletalLodState& State);

// Skins level Lod with the saved pose (one frame per bone, mesh space) into
// Out, one vertex per wedge. False (Out empty) without a pose, a level or a
// stream the skinning accepts.
bool SkinSkeletalLevel(const USkeletalMesh& Mesh, int32_t Lod, std::span<const FCoords> BoneCoords,
                       TArray<FSkinnedVertex>& Out);

// The matrix that takes a reference-pose mesh-space point to its place in the
// pose, as a 4x4 matrix (row vectors, translation in row 3).
FMatrix SkinMatrixAsMatrix(const FCoords& InverseRef, const FCoords& Current);

// Whoever skins a stream on demand.
class FSkinVertexSource
{
public:
    virtual void SkinVertices(TArray<FSkinnedVertex>& Out) = 0;

protected:
    ~FSkinVertexSource() = default;
};

// The skinned-vertex stream of a mesh instance. With SkinOnDemand and an
// Owner, the vertices are skinned when the stream's data is copied (by the
// vertex pool, once the device needs them); ExpectedCount is the size the
// renderer plans for until then.
class FSkinVertexStream : public FSectionVertexStream
{
public:
    int32_t GetByteSize() override;
    void CopyData(void* Destination) override;

    int32_t SkinOnDemand = 0;
    FSkinVertexSource* Owner = nullptr;
    int32_t ExpectedCount = 0;
};

// Resolves a section's material for the draw (the instance's GetMaterial).
class FSkeletalMaterialSource
{
public:
    virtual UMaterial* SectionMaterial(int32_t MaterialIndex) = 0;
    // Whether the material draws in the translucent pass.
    virtual bool IsTranslucent(UMaterial* Material);

protected:
    ~FSkeletalMaterialSource() = default;
};

// One draw of a level.
struct FSkeletalDrawSetup
{
    FRenderInterface* RI = nullptr;
    FMatrix MeshToWorld = IdentityMatrix;
    FSkeletalMaterialSource* Materials = nullptr;
    // Lighting: off with a white modulation when Unlit, else these lights;
    // left as it is when PassLighting (a lighting pass set it up).
    bool Unlit = false;
    bool PassLighting = false;
    std::span<FLightInfo* const> Lights;
    // The owner's overlays and the draw call's extra materials, drawn over
    // every section when OverlaysAllowed.
    std::span<UMaterial* const> Overlays;
    bool OverlaysAllowed = true;
    // Only the overlays (the Render operation), filtered by OverlayTranslucent.
    bool OverlaysOnly = false;
    bool OverlayTranslucent = false;
    // The saved pose and the mesh's inverse reference pose, for rigid sections.
    std::span<const FCoords> BoneCoords;
    std::span<const FCoords> InverseRefPose;
};

// Draws the level: its skinned sections from Stream (handed to the vertex
// pool) and its rigid sections with one transform per bone, each pass
// opaque then translucent, then the overlays. Sections out of range of the
// level's buffers are skipped.
void DrawSkeletalLevel(FSkeletalLodModel& Level, FSkinVertexStream& Stream, const FSkeletalDrawSetup& Setup);
