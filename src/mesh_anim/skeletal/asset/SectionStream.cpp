/*
 * Holds a mesh section's vertices for rendering, can limit how many of them are exposed, and
 * streams the section's cached arrays.
 */
#include "mesh_anim/skeletal/asset/SectionStream.h"

#include <cstring>

FSectionVertexStream::FSectionVertexStream() : CacheKey(MakeRenderCacheId(RCT_VertexStream))
{
}

// CopyData copies vertices as raw bytes, so this order has to match the vertex layout in memory.
int32_t FSectionVertexStream::GetComponents(FVertexComponent* Components)
{
    Components[0] = FVertexComponent{VCT_Float3, VU_Position};
    Components[1] = FVertexComponent{VCT_Float3, VU_Normal};
    Components[2] = FVertexComponent{VCT_Float4, VU_Tangent};
    Components[3] = FVertexComponent{VCT_Float2, VU_TexCoord0};
    return 4;
}

void FSectionVertexStream::CopyData(void* Destination)
{
    if (GetVertexCount() > 0)
        std::memcpy(Destination, Vertices.begin(), size_t(GetByteSize()));
}

int32_t FSectionVertexStream::GetVertexCount() const
{
    return Limited && VertexLimit < Vertices.Num() ? VertexLimit : Vertices.Num();
}

void FSectionVertexStream::SetVertexLimit(int32_t Count)
{
    // A negative count removes the limit, while 0 is a real limit that exposes no vertices. With
    // 100 vertices, 150 is stored as 100.
    if (Count < 0)
    {
        Limited = 0;
        VertexLimit = 0;
        return;
    }
    VertexLimit = Count < Vertices.Num() ? Count : Vertices.Num();
    Limited = 1;
}

void SerializeCachedSection(FSerializer& Ar, FCachedSection& Section)
{
    for (uint16_t& Value : Section.Values)
        Ar << Value;
    // A persistent stream carries only Values; the vertex and index arrays and their revisions go
    // to other streams.
    if (Ar.Persistent)
        return;
    Ar << Section.Stream.Vertices << Section.Stream.Revision << Section.Indices.Indices << Section.Indices.Revision;
    // A limit past a reloaded vertex array would read beyond it.
    if (Ar.IsLoading() && Section.Stream.VertexLimit > Section.Stream.Vertices.Num())
        Section.Stream.VertexLimit = Section.Stream.Vertices.Num();
}
