/*
 * Packs projector footprints and clipped polygons into shared decal batches and draws each batch
 * with one indexed call. A caller picks a batch with ChooseDecalBatch and appends a stream with
 * AddDecalStream, which only counts bytes. The geometry is written later, when CopyData walks the
 * chunk list for DrawDecalBatch, so streams and their source data must stay alive and unchanged
 * until then. One projector material is shared by all batches and set up anew for each draw.
 */
#include "render/scene/DecalBatch.h"

#include "core/MemoryStack.h"
#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/materials/ProjectorMaterial.h"
#include "render_base/device/RenderInterface.h"
#include "render_base/materials/SharedObjects.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Rounds down, so 0.5 gives 127, and clamps before the cast so that an input of 2.0 gives 255
// instead of wrapping.
uint8_t GreyLevel(float Value)
{
    return uint8_t(std::clamp(std::floor(Value * 255.0f), 0.0f, 255.0f));
}

// One decal vertex: position, normal, grey colour, projected coordinates,
// and in the 52-byte form the receiving surface's coordinates.
void WriteDecalVertex(uint8_t* Out, int32_t Stride, const FVector& Position, const FVector& Normal, uint8_t Grey,
                      const FDecalProjection& Projection, float BaseU, float BaseV)
{
    const FPlane Projected = Projection.Matrix.TransformPlane(FPlane(Position.X, Position.Y, Position.Z, 1.0f));
    const float Z = (Projection.ProjectionFlags & 0x1) ? Projected.Z : 1.0f;
    const FColor Color(Grey, Grey, Grey, Grey);
    const float Floats[6] = {Position.X, Position.Y, Position.Z, Normal.X, Normal.Y, Normal.Z};
    // The byte offsets 0, 12, 24, 28 and 44 must match the component order that
    // FDecalVertexStream::GetComponents declares.
    std::memcpy(Out, Floats, 24);
    std::memcpy(Out + 24, &Color, 4);
    const float UV[4] = {Projected.X, Projected.Y, Z, Projected.W};
    std::memcpy(Out + 28, UV, 16);
    if (Stride >= 52)
    {
        const float Base[2] = {BaseU, BaseV};
        std::memcpy(Out + 44, Base, 8);
    }
}

// Turns a fan into a triangle list: 5 vertices at base 10 give (10,11,12), (10,12,13), (10,13,14).
// That is 3 * 5 - 6 = 9 indices, the count the stream constructors work out; fewer than three
// vertices write nothing.
void WriteFan(uint16_t* Out, int32_t VertexCount, int32_t BaseVertex)
{
    for (int32_t I = 2; I < VertexCount; ++I)
    {
        *Out++ = uint16_t(BaseVertex);
        *Out++ = uint16_t(BaseVertex + I - 1);
        *Out++ = uint16_t(BaseVertex + I);
    }
}
} // namespace

float DecalFade(const FDecalProjection& Projection)
{
    // Zero means no expiry and must be caught first, as the subtraction below would otherwise turn
    // it into a full fade-out.
    if (Projection.TimeB == 0.0)
        return 1.0f;
    return float(std::clamp(Projection.TimeB - Projection.TimeA, 0.0, 1.0));
}

FDecalProjection* MakeDecalProjection(const FProjectorRenderInfo& Info, FMemoryStack& Stack)
{
    auto* Projection = new (AllocateOnStack<FDecalProjection>(Stack)) FDecalProjection();
    Projection->Matrix = Info.ProjectionMatrix;
    Projection->ProjectionFlags = Info.DrawFlags;
    Projection->TimeA = Info.LastCheckTime;
    Projection->TimeB = Info.ExpiryTime;
    if (const AProjector* Projector = Info.Projector)
    {
        FVector Y, Z;
        Projector->GetFrameAxes(Projection->Direction, Y, Z);
        Projection->Location = Projector->msPosition.Location;
        Projection->MaxTraceDistance = float(Projector->MaxTraceDistance);
        return Projection;
    }
    // The near plane's normal is the forward axis and the far plane's faces back: near W 100 and
    // far W -600 give a depth of 500. Location is just a point on the near plane, which is enough
    // because the distance fade measures only along Direction.
    const FPlane& Near = Info.FrustumPlanes[0];
    const FPlane& Far = Info.FrustumPlanes[5];
    Projection->Direction = FVector(Near.X, Near.Y, Near.Z);
    Projection->Location = Projection->Direction * Near.W;
    Projection->MaxTraceDistance = std::max(-Far.W - Near.W, 0.0f);
    return Projection;
}

// ---------------------------------------------------------------------------

FAttachmentDecalStream::FAttachmentDecalStream(const FStaticProjectorInfo* InAttachment,
                                               const FDecalProjection* InProjection, const uint16_t* InIndices,
                                               int32_t InIndexCount)
    : Attachment(InAttachment), Projection(InProjection), Indices(InIndices)
{
    VertexCount = Attachment->FootprintVertices.Num();
    IndexCount = Indices ? InIndexCount : std::max(3 * VertexCount - 6, 0);
}

void FAttachmentDecalStream::FillIndices(uint16_t* Out, int32_t BaseVertex)
{
    if (!Indices)
    {
        WriteFan(Out, VertexCount, BaseVertex);
        return;
    }
    for (int32_t I = 0; I < IndexCount; ++I)
        Out[I] = uint16_t(Indices[I] + BaseVertex);
}

void FAttachmentDecalStream::FillVertices(uint8_t* Out, int32_t Stride)
{
    const float Fade = DecalFade(*Projection);
    for (int32_t I = 0; I < VertexCount; ++I)
    {
        const FProjectorVertex& Vertex = Attachment->FootprintVertices[I];
        // BaseCoords may be shorter than the vertex list; vertices beyond it get (0, 0).
        const bool HasBase = I < Attachment->BaseCoords.Num();
        WriteDecalVertex(Out + size_t(I) * size_t(Stride), Stride, Vertex.Position, Vertex.Normal,
                         GreyLevel(Fade * Vertex.Attenuation), *Projection,
                         HasBase ? Attachment->BaseCoords[I].U : 0.0f, HasBase ? Attachment->BaseCoords[I].V : 0.0f);
    }
}

// Keeps the vertex and projection pointers without copying, so both must last until the batch is
// filled; the normal is copied.
FClippedDecalStream::FClippedDecalStream(const FVector* InVertices, int32_t Count, const FVector& InNormal,
                                         const FDecalProjection* InProjection)
    : Vertices(InVertices), Normal(InNormal), Projection(InProjection)
{
    VertexCount = Count;
    IndexCount = std::max(3 * Count - 6, 0);
}

void FClippedDecalStream::FillIndices(uint16_t* Out, int32_t BaseVertex)
{
    WriteFan(Out, VertexCount, BaseVertex);
}

void FClippedDecalStream::FillVertices(uint8_t* Out, int32_t Stride)
{
    const FDecalProjection& P = *Projection;
    const float Fade = DecalFade(P);
    // The dot product with the reversed direction is 1 for a face square to the projector, 0.5 at
    // 60 degrees and, through the floor, 0 for a face turned away.
    const float Facing =
        (P.ProjectionFlags & 0x10) ? 1.0f : std::max(0.0f, Normal | (FVector(0.0f, 0.0f, 0.0f) - P.Direction));
    for (int32_t I = 0; I < VertexCount; ++I)
    {
        float Distance = 1.0f;
        // Falls linearly from 1 at Location to 0 at MaxTraceDistance: a point 100 along a trace of
        // 400 gets 0.75. The test for a positive distance keeps the division valid.
        if ((P.ProjectionFlags & 0x4) && P.MaxTraceDistance > 0.0f)
            Distance = std::clamp(1.0f - ((Vertices[I] - P.Location) | P.Direction) / P.MaxTraceDistance, 0.0f, 1.0f);
        else if (P.ProjectionFlags & 0x4)
            Distance = 0.0f; // no trace distance: nothing to fade over
        WriteDecalVertex(Out + size_t(I) * size_t(Stride), Stride, Vertices[I], Normal,
                         GreyLevel(Distance * Facing * Fade), P, 0.0f, 0.0f);
    }
}

// ---------------------------------------------------------------------------

void InitDecalBatch(FDecalBatch& Batch, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind, int32_t TwoSided,
                    UMaterial* MaskMaterial, const FVector& ProjectorVector, const FMatrix* Matrix)
{
    Batch = FDecalBatch{};
    Batch.SetupBlock = SetupBlock;
    Batch.BlendKind = BlendKind;
    Batch.TwoSided = TwoSided;
    Batch.MaskMaterial = MaskMaterial;
    Batch.ProjectorVector = ProjectorVector;
    // HasMatrix reads M[3][3], and the default identity has 1 there, so a batch without a matrix
    // needs an explicit 0.
    if (Matrix)
        Batch.LocalToWorld = *Matrix;
    else
        Batch.LocalToWorld.M[3][3] = 0.0f;
    // Must be settled before the first AddDecalStream, which counts vertex bytes with it.
    Batch.VertexStride = MaskMaterial ? 52 : 44;
}

bool CanMergeDecalBatch(const FDecalBatch& Batch, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind,
                        UMaterial* MaskMaterial, const FVector& ProjectorVector, int32_t TwoSided)
{
    if (Batch.HasMatrix() || Batch.BlendKind != BlendKind)
        return false;
    const FProjectorMaterialSet& A = Batch.SetupBlock;
    const FProjectorMaterialSet& B = SetupBlock;
    if ((A.RenderFlags & 1) != (B.RenderFlags & 1) || A.ProjectedMaterial != B.ProjectedMaterial)
        return false;
    // The deferred pass also draws the further textures and values (the
    // values compared as stored: bit for bit).
    auto SameWord = [](float X, float Y) { return std::bit_cast<uint32_t>(X) == std::bit_cast<uint32_t>(Y); };
    if (BlendKind == 0 &&
        (!(Batch.ProjectorVector == ProjectorVector) || A.SecondTexture != B.SecondTexture ||
         A.ThirdTexture != B.ThirdTexture || !SameWord(A.ColorScale, B.ColorScale) ||
         !SameWord(A.Brightness, B.Brightness)))
        return false;
    // The limit is tested against what the batch already holds, so one at 99,968 bytes still takes
    // another stream and may end above it.
    return Batch.MaskMaterial == MaskMaterial && Batch.TwoSided == TwoSided &&
           Batch.VertexBytes < DecalMergeByteLimit;
}

void AddDecalStream(FDecalBatch& Batch, FDecalStream* Stream, FMemoryStack& Stack)
{
    // The slot is the stream number less the chunk's first: stream 32 finds 32 - 0 >= 32 and opens
    // a chunk with FirstStream 32, where it takes slot 0. Chunks go on the tail, so streams are
    // written in the order added.
    if (!Batch.LastChunk || Batch.StreamCount - Batch.LastChunk->FirstStream >= DecalStreamsPerChunk)
    {
        auto* Chunk = new (AllocateOnStack<FDecalStreamChunk>(Stack)) FDecalStreamChunk();
        Chunk->FirstStream = Batch.StreamCount;
        if (Batch.LastChunk)
            Batch.LastChunk->Next = Chunk;
        else
            Batch.FirstChunk = Chunk;
        Batch.LastChunk = Chunk;
    }
    Batch.LastChunk->Streams[Batch.StreamCount - Batch.LastChunk->FirstStream] = Stream;
    ++Batch.StreamCount;
    // The fills write by these same counts, so a stream must be complete before it is added. A
    // five-vertex fan at stride 44 adds 220 vertex bytes and 18 index bytes.
    Batch.VertexBytes += Stream->VertexCount * Batch.VertexStride;
    Batch.IndexBytes += Stream->IndexCount * 2;
}

FDecalBatch& ChooseDecalBatch(FDecalBatchNode*& List, const FProjectorMaterialSet& SetupBlock, int32_t BlendKind,
                              int32_t TwoSided, UMaterial* MaskMaterial, const FVector& ProjectorVector,
                              int32_t StreamVertices, FMemoryStack& Stack)
{
    // With 65,536 vertices the highest index is 65,535. The count grows only in AddDecalStream, so
    // add the stream before choosing again.
    for (FDecalBatchNode* Node = List; Node; Node = Node->Next)
        if (CanMergeDecalBatch(*Node->Batch, SetupBlock, BlendKind, MaskMaterial, ProjectorVector, TwoSided) &&
            Node->Batch->VertexCount() + StreamVertices <= DecalBatchMaxVertices)
            return *Node->Batch;
    auto* Batch = new (AllocateOnStack<FDecalBatch>(Stack)) FDecalBatch();
    // No matrix, or CanMergeDecalBatch would refuse every later stream.
    InitDecalBatch(*Batch, SetupBlock, BlendKind, TwoSided, MaskMaterial, ProjectorVector, nullptr);
    auto* Node = new (AllocateOnStack<FDecalBatchNode>(Stack)) FDecalBatchNode{Batch, List};
    List = Node;
    return *Batch;
}

namespace
{
// Calls Visit(stream, vertices before it) for each stream, chunk by chunk.
template <class FVisit>
void ForEachDecalStream(const FDecalBatch& Batch, FVisit&& Visit)
{
    int32_t Base = 0;
    // The last chunk may be part full, so the walk also stops at StreamCount, before the null
    // slots.
    for (const FDecalStreamChunk* Chunk = Batch.FirstChunk; Chunk; Chunk = Chunk->Next)
        for (int32_t I = 0; I < DecalStreamsPerChunk && Chunk->FirstStream + I < Batch.StreamCount; ++I)
        {
            FDecalStream* Stream = Chunk->Streams[I];
            Visit(*Stream, Base);
            Base += Stream->VertexCount;
        }
}

UProjectorMaterial* GDecalBatchMaterial = nullptr;
} // namespace

void FillDecalVertices(const FDecalBatch& Batch, uint8_t* Vertices)
{
    ForEachDecalStream(Batch, [&](FDecalStream& Stream, int32_t Base) {
        Stream.FillVertices(Vertices + size_t(Base) * size_t(Batch.VertexStride), Batch.VertexStride);
    });
}

void FillDecalIndices(const FDecalBatch& Batch, uint16_t* Indices)
{
    ForEachDecalStream(Batch, [&](FDecalStream& Stream, int32_t Base) {
        Stream.FillIndices(Indices, Base);
        // Captured by reference, so the write position carries over between streams; Base cannot
        // serve here because it counts vertices, not indices.
        Indices += Stream.IndexCount;
    });
}

int32_t FDecalVertexStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Float3, VU_Normal};
    Components[2] = {VCT_Color, VU_Color0};
    Components[3] = {VCT_Float4, VU_TexCoord0};
    // Tests the same MaskMaterial that chose the stride in InitDecalBatch; the component sizes add
    // up to 44 bytes, or 52 with the extra pair.
    if (!Batch.MaskMaterial)
        return 4;
    Components[4] = {VCT_Float2, int32_t(VU_TexCoord0) + 1};
    return 5;
}

void FDecalVertexStream::CopyData(void* Destination)
{
    FillDecalVertices(Batch, static_cast<uint8_t*>(Destination));
}

void FDecalIndexStream::CopyData(void* Destination)
{
    FillDecalIndices(Batch, static_cast<uint16_t*>(Destination));
}

UProjectorMaterial* GetDecalBatchMaterial()
{
    return GDecalBatchMaterial;
}

void DrawDecalBatch(FRenderInterface* RI, FDecalBatch& Batch)
{
    const int32_t Triangles = Batch.IndexBytes / 6;
    const int32_t Vertices = Batch.VertexStride > 0 ? Batch.VertexBytes / Batch.VertexStride : 0;
    if (!RI || Triangles <= 0 || Vertices <= 0)
        return;
    // Created on the first draw and registered once; if creation fails, this batch is skipped and
    // the next draw tries again.
    if (!GDecalBatchMaterial)
    {
        GDecalBatchMaterial = MakeTransientObject<UProjectorMaterial>();
        if (!GDecalBatchMaterial)
            return;
        AddNativeObjectReference(&GDecalBatchMaterial);
    }
    UProjectorMaterial& Material = *GDecalBatchMaterial;
    // The material points into the batch and keeps doing so after the return, until the next draw
    // repoints it.
    Material.ProjectorInfo = &Batch.SetupBlock;
    Material.SurfaceMaterial = Batch.MaskMaterial;
    Material.BlendKind = uint8_t(Batch.BlendKind & 0xff);
    // The flag is cleared first because the shared material may still carry it from an earlier
    // two-sided batch.
    Material.ProjectorMaterialFlags =
        (Material.ProjectorMaterialFlags & ~ProjectorMaterial_BaseFlag) | ProjectorMaterial_VertexCoordinates |
        (Batch.TwoSided ? ProjectorMaterial_BaseFlag : 0u);
    Material.ProjectorVector = Batch.ProjectorVector;

    RI->PushState();
    if (Batch.HasMatrix())
        RI->SetTransform(0, Batch.LocalToWorld);
    RI->SetLightingMode(0, 1, nullptr, 0);
    RI->SetMaterial(&Material);
    RI->SetDepthBias(1);
    FDecalVertexStream VertexStream(Batch);
    FDecalIndexStream IndexStream(Batch);
    DrawDynamicPrimitive(RI, &VertexStream, &IndexStream, PrimTriangleList, Triangles, Vertices - 1);
    RI->PopState();
    GProjectorDrawCounts.Batches.fetch_add(1, std::memory_order_relaxed);
    GProjectorDrawCounts.Footprints.fetch_add(uint64_t(Batch.StreamCount), std::memory_order_relaxed);
}

void DrawDynamicPrimitive(FRenderInterface* RI, FVertexStream* Stream, FIndexBuffer* Indices, int32_t Kind,
                          int32_t PrimitiveCount, int32_t MaxIndex)
{
    // The vertex stream goes first because the base it returns is an input to the index stream
    // call.
    const int32_t Base = RI->SetDynamicStream(Stream);
    int32_t First = Base;
    if (Indices)
        First = RI->SetDynamicIndexStream(Indices, Base);
    else
        RI->SetIndexBuffer(nullptr, 0);
    RI->DrawPrimitive(Kind, First, PrimitiveCount, 0, MaxIndex);
}
