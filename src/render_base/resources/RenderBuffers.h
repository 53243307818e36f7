#pragma once
// Vertex and index data saved with packages: the buffer objects of package
// Engine. Each streams its revision and its array after the object part; a
// stored count that is negative or larger than the data left refuses the
// object (the stream's error is set, a warning names it and the array is
// left empty).

#include "core/Array.h"
#include "object/objects/Object.h"

#include <cstdint>

class URenderResource : public UObject
{
    MG_DECLARE_CLASS(URenderResource, UObject, u"RenderResource")

public:
    URenderResource() = default;
    void SerializeContents(FSerializer& Ar) override;

    int32_t Revision = 0;
};

class UIndexBuffer : public URenderResource
{
    MG_DECLARE_CLASS(UIndexBuffer, URenderResource, u"IndexBuffer")

public:
    UIndexBuffer() = default;
    // The 16-bit indices travel as one raw block after their compact count.
    void SerializeContents(FSerializer& Ar) override;

    TArray<uint16_t> Indices;
};

// Sixteen consecutive 4-byte values (their meaning belongs to the meshes).
struct FSkinVertex
{
    uint32_t Values[16] = {};
};
static_assert(sizeof(FSkinVertex) == 64);

class USkinVertexBuffer : public URenderResource
{
    MG_DECLARE_CLASS(USkinVertexBuffer, URenderResource, u"SkinVertexBuffer")

public:
    USkinVertexBuffer() = default;
    // Each record as sixteen 4-byte transfers, so a stream that converts byte
    // order per value handles each one.
    void SerializeContents(FSerializer& Ar) override;

    TArray<FSkinVertex> Vertices;
};
