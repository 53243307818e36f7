#pragma once
// Static mesh batches: the sections of static mesh actors that never move,
// merged at level start-up into one vertex stream and one index stream per
// material (already in world space), so the world render draws many actors
// in few calls. Also the subset index stream that draws chosen entries of a
// batch, and the small fixed quad stream.
//
// Vertex layout: position (float3), normal (float3), tangent (float4),
// colour 0, then one float2 per texture channel: 44 + 8 x channels bytes.
// Entry vertex ranges are packed into 16 bits each, so a batch holds at most
// 65,536 vertices: AddSection refuses a section that would pass that
// (BatchFull) and the caller starts a new batch for the material.

#include "core/Array.h"
#include "core/math/Vector.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class AActor;
class UMaterial;
class FStaticMeshBatch;

inline constexpr int32_t BatchSectionEmpty = -1; // the section has no triangles
inline constexpr int32_t BatchFull = -2;         // the section would pass 65,536 vertices
inline constexpr int32_t MaxBatchVertices = 65536;

struct FStaticMeshBatchEntry
{
    AActor* Actor = nullptr;
    int32_t SectionIndex = 0;
    int32_t FirstIndex = 0; // in 16-bit index units
    int32_t NumTriangles = 0;
    uint32_t VertexRange = 0; // low 16 bits: first vertex in the batch; high 16 bits: last vertex

    int32_t FirstVertex() const { return int32_t(VertexRange & 0xFFFF); }
    int32_t LastVertex() const { return int32_t(VertexRange >> 16); }
};

class FStaticMeshBatchVertexStream : public FVertexStream
{
public:
    explicit FStaticMeshBatchVertexStream(FStaticMeshBatch* InBatch);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return Stride; }
    int32_t GetByteSize() override;
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    FStaticMeshBatch* Batch = nullptr;
    uint64_t CacheId = 0;
    int32_t Revision = 1;
    int32_t NumChannels = 0;
    int32_t Stride = 44;
};

class FStaticMeshBatchIndexStream : public FIndexBuffer
{
public:
    explicit FStaticMeshBatchIndexStream(FStaticMeshBatch* InBatch);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetByteSize() override;
    void CopyData(void* Destination) override;

    FStaticMeshBatch* Batch = nullptr;
    uint64_t CacheId = 0;
    int32_t Revision = 1;
};

class FStaticMeshBatch
{
public:
    FStaticMeshBatch();
    FStaticMeshBatch(const FStaticMeshBatch&) = delete;
    FStaticMeshBatch& operator=(const FStaticMeshBatch&) = delete;

    void Create(UMaterial* InMaterial, bool NoLighting);
    // The entry index; BatchSectionEmpty for a section without triangles,
    // BatchFull when the batch cannot take its vertices.
    int32_t AddSection(AActor* Actor, int32_t SectionIndex);

    UMaterial* Material = nullptr;
    bool UsesLighting = false;
    bool DiffuseFlag = false;
    TArray<FStaticMeshBatchEntry> Entries;
    FStaticMeshBatchVertexStream VertexStream;
    FStaticMeshBatchIndexStream IndexStream;
    int32_t VertexBytes = 0;
    int32_t Stride = 44;
    int32_t IndexBytes = 0;
};

// Texture channels of a channel mask: the highest set bit's number plus one.
int32_t BatchChannelCount(uint8_t Mask);
inline int32_t BatchStride(int32_t Channels)
{
    return 44 + 8 * Channels;
}

// Draws only the given entries of a batch (handed to SetDynamicIndexStream):
// the triangles of actors nearer than 8,192 units to the eye come far to
// near (equal keys in their order), farther ones in the section's order.
inline constexpr float SubsetSortDistanceSquared = 67108864.0f;
class FStaticMeshBatchSubsetIndexStream : public FIndexBuffer
{
public:
    FStaticMeshBatchSubsetIndexStream(FStaticMeshBatch* InBatch, const int32_t* InEntries, int32_t InCount,
                                      const FVector& InEye);
    uint64_t GetCacheId() override { return 0; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return ByteSize; }
    void CopyData(void* Destination) override;

    FStaticMeshBatch* Batch = nullptr;
    const int32_t* EntryIndices = nullptr;
    int32_t Count = 0;
    FVector Eye;
    int32_t ByteSize = 0;
};

// Four 24-byte vertices: position (float3), colour 0, texture coordinate 0.
struct FQuadVertex
{
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    uint32_t Color = 0;
    float U = 0.0f, V = 0.0f;
};
static_assert(sizeof(FQuadVertex) == 24);

class FQuadVertexStream : public FVertexStream
{
public:
    FQuadVertexStream();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 24; }
    int32_t GetByteSize() override { return 96; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    FQuadVertex Vertices[4];
    uint64_t CacheId = 0;
};

// Sorts 32-bit integers from large to small.
int CompareDescending(const void* A, const void* B);
