#pragma once
// Decal batches: the projected textures of a frame (projector footprints on
// BSP surfaces and static meshes, dynamic projectors clipped to surface
// polygons), collected into one batch per distinct projector material set-up.
// Each batch holds a chunked list of decal streams that write their indices
// and vertices into the batch's shared buffers when the batch is drawn.
// Everything lives on the frame memory stack.
//
// Indices are 16-bit: a stream that would take a batch past 65,536 vertices
// goes to a new batch (ChooseDecalBatch), never wraps.

#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "engine/ProjectorMaterialSet.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FMemoryStack;
class FProjectorRenderInfo;
class FRenderInterface;
class UMaterial;
class UProjectorMaterial;
struct FStaticProjectorInfo;

inline constexpr int32_t DecalStreamsPerChunk = 32;
inline constexpr int32_t DecalMergeByteLimit = 100000;
inline constexpr int32_t DecalBatchMaxVertices = 65536;

// What a decal stream needs of its projector: its matrix, its placement, the
// fade times and the projection flags (the render record's draw flags: bit 0
// keeps the projected Z, which a perspective projector divides by; bit 2
// fades over the trace distance, bit 4 lights faces at any angle).
struct FDecalProjection
{
    FMatrix Matrix = IdentityMatrix;
    FVector Location;
    FVector Direction; // the projector's forward axis
    float MaxTraceDistance = 0.0f;
    uint32_t ProjectionFlags = 0;
    double TimeA = 0.0;
    double TimeB = 0.0;
};

// The fade of a projection: 1 without a second time, else (TimeB - TimeA)
// clamped to [0, 1].
float DecalFade(const FDecalProjection& Projection);

// A projection (on Stack) for a render record: its matrix and draw flags;
// the record's last check and expiry times as the fade times, so a record
// that expires fades out over its last second; the projector's placement,
// or, for a record its projector abandoned, the placement its frustum keeps
// (the near plane for the location and direction, the far plane for the
// depth).
FDecalProjection* MakeDecalProjection(const FProjectorRenderInfo& Info, FMemoryStack& Stack);

class FDecalStream
{
public:
    virtual ~FDecalStream() = default;
    virtual void FillIndices(uint16_t* Out, int32_t BaseVertex) = 0;
    // Writes VertexCount vertices of the stride (44, or 52 with base coordinates).
    virtual void FillVertices(uint8_t* Out, int32_t Stride) = 0;

    int32_t IndexCount = 0;
    int32_t VertexCount = 0;
};

// A footprint of a projector on a BSP node (a fan over its vertices) or, with
// Indices, on a static mesh.
class FAttachmentDecalStream : public FDecalStream
{
public:
    FAttachmentDecalStream(const FStaticProjectorInfo* InAttachment, const FDecalProjection* InProjection,
                           const uint16_t* InIndices = nullptr, int32_t InIndexCount = 0);
    void FillIndices(uint16_t* Out, int32_t BaseVertex) override;
    void FillVertices(uint8_t* Out, int32_t Stride) override;

    const FStaticProjectorInfo* Attachment = nullptr;
    const FDecalProjection* Projection = nullptr;
    const uint16_t* Indices = nullptr; // null: a fan
};

// A dynamic projector's part of a node polygon.
class FClippedDecalStream : public FDecalStream
{
public:
    FClippedDecalStream(const FVector* InVertices, int32_t Count, const FVector& InNormal,
                        const FDecalProjection* InProjection);
    void FillIndices(uint16_t* Out, int32_t BaseVertex) override;
    void FillVertices(uint8_t* Out, int32_t Stride) override;

    const FVector* Vertices = nullptr;
    FVector Normal;
    const FDecalProjection* Projection = nullptr;
};

struct FDecalStreamChunk
{
    int32_t FirstStream = 0;
    FDecalStream* Streams[DecalStreamsPerChunk] = {};
    FDecalStreamChunk* Next = nullptr;
};

struct FDecalBatch
{
    FDecalStreamChunk* FirstChunk = nullptr;
    FDecalStreamChunk* LastChunk = nullptr;
    int32_t StreamCount = 0;
    UMaterial* MaskMaterial = nullptr;
    uint8_t Dirty = 0;
    FProjectorMaterialSet SetupBlock; // the projector material points at it while the batch draws
    int32_t BlendKind = 0;
    int32_t TwoSided = 0;
    FVector ProjectorVector;
    FMatrix LocalToWorld = IdentityMatrix;
    int32_t VertexStride = 44;
    int32_t VertexBytes = 0;
    int32_t IndexBytes = 0;

    bool HasMatrix() const { return LocalToWorld.M[3][3] != 0.0f; }
    int32_t VertexCount() const { return VertexBytes / VertexStride; }
};

struct FDecalBatchNode
{
    FDecalBatch* Batch = nullptr;
    FDecalBatchNode* Next = nullptr;
};

void InitDecalBatch(FDecalBatch& Batch, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind, int32_t TwoSided,
                    UMaterial* MaskMaterial, const FVector& ProjectorVector, const FMatrix* Matrix);
bool CanMergeDecalBatch(const FDecalBatch& Batch, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind,
                        UMaterial* MaskMaterial, const FVector& ProjectorVector, int32_t TwoSided);
// Appends the stream (a new chunk when there is none or the last is full)
// and counts its bytes.
void AddDecalStream(FDecalBatch& Batch, FDecalStream* Stream, FMemoryStack& Stack);
// The first batch of the list that merges and still has room for the
// stream's vertices in 16-bit indices; else a new batch pushed at the head.
FDecalBatch& ChooseDecalBatch(FDecalBatchNode*& List, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind,
                              int32_t TwoSided, UMaterial* MaskMaterial, const FVector& ProjectorVector,
                              int32_t StreamVertices, FMemoryStack& Stack);

// The whole batch as one vertex stream and one index buffer (built for the
// draw): the streams' vertices one after another at the batch's stride;
// their indices, each stream's offset by the vertices before it.
void FillDecalVertices(const FDecalBatch& Batch, uint8_t* Vertices);
void FillDecalIndices(const FDecalBatch& Batch, uint16_t* Indices);

// The batch as the device takes it: transient (cache id 0, so the device
// copies it at each draw and keeps nothing), revision 1. Vertices are
// position, normal, colour 0 and the projected float4 coordinates, and with
// a mask material the receiving surface's coordinates (set 1).
class FDecalVertexStream final : public FVertexStream
{
public:
    explicit FDecalVertexStream(const FDecalBatch& InBatch) : Batch(InBatch) {}
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return Batch.VertexStride; }
    int32_t GetByteSize() override { return Batch.VertexBytes; }
    int32_t IsDynamic() override { return 1; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

private:
    const FDecalBatch& Batch;
};

class FDecalIndexStream final : public FIndexBuffer
{
public:
    explicit FDecalIndexStream(const FDecalBatch& InBatch) : Batch(InBatch) {}
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return Batch.IndexBytes; }
    void CopyData(void* Destination) override;

private:
    const FDecalBatch& Batch;
};

// Draws the batch as one indexed triangle list through a projector material
// of the decal batches' own, pointed at the batch's set-up: the vertices
// carry the projected coordinates, the mask material cuts, the batch's
// matrix (when it has one) places it, and the depth is biased towards the
// viewer. The render state is pushed around the draw. A batch without a
// whole triangle draws nothing.
void DrawDecalBatch(FRenderInterface* RI, FDecalBatch& Batch);

// The decal batches' projector material (null before the first draw).
UProjectorMaterial* GetDecalBatchMaterial();

// A dynamic draw: the stream's base vertex, the index buffer's first index
// (or the base without one), then DrawPrimitive(kind, first, count, 0, max).
void DrawDynamicPrimitive(FRenderInterface* RI, FVertexStream* Stream, FIndexBuffer* Indices, int32_t Kind,
                          int32_t PrimitiveCount, int32_t MaxIndex);
