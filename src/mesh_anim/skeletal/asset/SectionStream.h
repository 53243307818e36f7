#pragma once
// The skinned-vertex stream of a skeletal mesh's cached render sections and
// the cached section record: nine 16-bit section values, the vertex stream
// and an index buffer. Package files keep only the nine values; in-memory
// copies carry the vertices and indices with their revisions.

#include "core/SerializeTypes.h"
#include "mesh_anim/skeletal/Skinning.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

template <>
struct TIsBulkSerializable<FSkinnedVertex> : std::true_type
{
};

class FSectionVertexStream : public FVertexStream
{
public:
    FSectionVertexStream();

    uint64_t GetCacheId() override { return CacheKey; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return int32_t(sizeof(FSkinnedVertex)); }
    int32_t GetByteSize() override { return GetVertexCount() * GetStride(); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    // Position, normal, tangent with its sign, first texture coordinates.
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    // The vertex count, or the limit when one is set and smaller.
    int32_t GetVertexCount() const;
    // A negative count removes the limit.
    void SetVertexLimit(int32_t Count);

    TArray<FSkinnedVertex> Vertices;
    uint64_t CacheKey = 0;
    int32_t Revision = 0;
    int32_t Limited = 0;
    int32_t VertexLimit = 0;
};

struct FCachedSection
{
    uint16_t Values[9] = {};
    FSectionVertexStream Stream;
    FIndexBufferResource Indices;
};

void SerializeCachedSection(FSerializer& Ar, FCachedSection& Section);
