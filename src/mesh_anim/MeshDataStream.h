#pragma once
// The vertex stream of static meshes' 40-byte vertices (position, normal and
// a four-float tangent whose fourth value carries the tangent's sign): a
// render cache id of the vertex-stream type taken at construction and a
// revision that whoever changes the vertices raises.

#include "core/Array.h"
#include "core/math/Vector.h"
#include "engine/render/RenderResource.h"

#include <cstdint>

class FSerializer;

struct FStaticMeshRenderVertex
{
    FVector Position;
    FVector Normal;
    float Tangent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(FStaticMeshRenderVertex) == 40);

// Position and normal, then (from version 200) the tangent direction and
// (from version 207) its fourth value.
FSerializer& operator<<(FSerializer& Ar, FStaticMeshRenderVertex& Vertex);

class FMeshDataStream : public FVertexStream
{
public:
    FMeshDataStream();
    FMeshDataStream(const FMeshDataStream&) = default;
    FMeshDataStream& operator=(const FMeshDataStream&) = default;

    uint64_t GetCacheId() override { return CacheKey; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return int32_t(sizeof(FStaticMeshRenderVertex)); }
    int32_t GetByteSize() override { return Vertices.Num() * GetStride(); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    // Position (three floats), normal (three floats), tangent (four floats).
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FStaticMeshRenderVertex> Vertices;
    uint64_t CacheKey = 0;
    int32_t Revision = 0;
};

// The vertex array, then the 32-bit revision.
void SerializeMeshDataStream(FSerializer& Ar, FMeshDataStream& Stream);
