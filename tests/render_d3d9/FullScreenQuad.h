#pragma once
// Two triangles over the whole clip space at depth 0.5, with the normal,
// tangent and coordinates a material's vertex shader reads: drawn with
// identity transforms, a material covers the whole frame.

#include "render_base/resources/RenderResource.h"

#include <cstring>

namespace d3d9test
{
class FFullScreenQuad final : public FVertexStream
{
public:
    struct FVertex
    {
        float X, Y, Z;
        float NX, NY, NZ;
        float TX, TY, TZ, TW;
        float U, V;
    };
    FFullScreenQuad()
    {
        const float Corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (int32_t I = 0; I < 6; ++I)
            Vertices[I] = {Corners[I][0], Corners[I][1], 0.5f, 0, 0, -1, 1, 0, 0, 1,
                           0.5f * (Corners[I][0] + 1), 0.5f * (1 - Corners[I][1])};
    }
    uint64_t GetCacheId() override { return Id; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return int32_t(sizeof(FVertex)); }
    int32_t GetByteSize() override { return int32_t(sizeof(Vertices)); }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        Out[0] = {VCT_Float3, VU_Position};
        Out[1] = {VCT_Float3, VU_Normal};
        Out[2] = {VCT_Float4, VU_Tangent};
        Out[3] = {VCT_Float2, VU_TexCoord0};
        return 4;
    }
    void CopyData(void* Destination) override { std::memcpy(Destination, Vertices, sizeof(Vertices)); }

    uint64_t Id = MakeRenderCacheId(RCT_VertexStream);
    FVertex Vertices[6];
};
} // namespace d3d9test
