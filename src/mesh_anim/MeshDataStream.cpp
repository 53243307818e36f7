// The static meshes' vertex stream.

#include "mesh_anim/MeshDataStream.h"

#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"

#include <cstring>

FSerializer& operator<<(FSerializer& Ar, FStaticMeshRenderVertex& Vertex)
{
    Ar << Vertex.Position << Vertex.Normal;
    // A vertex takes 24 bytes before version 200, 36 up to version 206 and 40 from 207; values not
    // in the stream keep what the vertex held.
    if (Ar.Version >= 200)
        Ar << Vertex.Tangent[0] << Vertex.Tangent[1] << Vertex.Tangent[2];
    if (Ar.Version >= 207)
        Ar << Vertex.Tangent[3];
    return Ar;
}

FMeshDataStream::FMeshDataStream() : CacheKey(MakeRenderCacheId(RCT_VertexStream))
{
}

int32_t FMeshDataStream::GetComponents(FVertexComponent* Components)
{
    // The caller provides room for three entries, listed in the order of the vertex's fields.
    Components[0] = {VCT_Float3, VU_Position};
    Components[1] = {VCT_Float3, VU_Normal};
    Components[2] = {VCT_Float4, VU_Tangent};
    return 3;
}

void FMeshDataStream::CopyData(void* Destination)
{
    // Destination must hold GetByteSize() bytes, 40 per vertex; an empty stream writes nothing.
    if (Vertices.Num())
        std::memcpy(Destination, Vertices.GetData(), size_t(GetByteSize()));
}

void SerializeMeshDataStream(FSerializer& Ar, FMeshDataStream& Stream)
{
    Ar << Stream.Vertices << Stream.Revision;
}
