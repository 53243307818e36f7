#pragma once
// BSP surface batches: the visible nodes of one render section of the
// level's model, drawn with one index buffer built for the frame, and their
// light sub-batches for the dynamic point, spot and hemisphere lights, drawn
// additively with a generated vertex stream and a radial fall-off texture.
// A hit-test frame draws each node alone under its own HBspSurf proxy.

#include "core/math/Plane.h"
#include "render_base/resources/RenderResource.h"
#include "render_base/scene/SceneNode.h"

#include <cstdint>

class FLightInfo;
class FMemoryStack;
class FRenderInterface;
class UFinalBlend;
class UModel;

struct FSurfaceBatch
{
    UModel* Model = nullptr;
    int32_t ElementIndex = 0;
    int32_t NodeCount = 0;
    int32_t TriangleCount = 0;
    int32_t* Nodes = nullptr;
    // In a surface batch: its first light sub-batch; in a sub-batch: its light.
    void* Link = nullptr;
    FSurfaceBatch* NextLightBatch = nullptr; // the sub-batch chain
};

// A batch for the element with room for every node of the element.
void MakeSurfaceBatch(int32_t ElementIndex, UModel* Model, FSurfaceBatch& Out, FMemoryStack& Stack);
// Adds a node (its triangles: vertex count - 2).
void AddSurfaceBatchNode(FSurfaceBatch& Batch, int32_t Node);

inline constexpr uint32_t SurfaceDraw_Surfaces = 1;
inline constexpr uint32_t SurfaceDraw_Lights = 2;
// Element flags read by the draw.
inline constexpr uint32_t PF_TwoSided = 0x100;
inline constexpr uint32_t PF_Unlit = 0x400000;
inline constexpr uint32_t PF_ZonePortal = 0x4000000;

void DrawSurfaceBatch(FSurfaceBatch& Batch, FSceneNodeBase& Node, FRenderInterface* RI, uint32_t Flags);
void DrawSurfaceLight(FRenderInterface* RI, FSurfaceBatch& LightBatch);

class FSurfaceBatchIndexBuffer : public FIndexBuffer
{
public:
    explicit FSurfaceBatchIndexBuffer(FSurfaceBatch* InBatch);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetByteSize() override { return Batch->TriangleCount * 6; }
    // Per node, a fan of (F, F + j, F + j - 1); records the index range.
    void CopyData(void* Destination) override;

    FSurfaceBatch* Batch = nullptr;
    uint64_t CacheId = 0;
    int32_t MinIndex = 0x7FFF;
    int32_t MaxIndex = 0;
};

// One vertex of the light stream.
struct FSurfaceLightVertex
{
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    FColor Color;
    float U = 0.0f, V = 0.0f;       // the surface's own coordinates
    float FalloffU = 0.0f, FalloffV = 0.0f;
};
static_assert(sizeof(FSurfaceLightVertex) == 32);

class FSurfaceLightStream : public FVertexStream
{
public:
    FSurfaceLightStream(FSurfaceBatch* InBatch, FLightInfo* InLight);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 32; }
    int32_t GetByteSize() override { return Batch->TriangleCount * 96; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    FSurfaceBatch* Batch = nullptr;
    FLightInfo* Light = nullptr;
    uint64_t CacheId = 0;
};

// The lit-disc intensity of a light at signed distance M from a plane with
// radius R: 2 × sqrt(1 - |M| / R); 0 when the light is as far as its radius
// or farther (no square root of a negative number).
float SurfaceLightIntensity(float M, float R);

// The 64 × 64 radial fall-off texture (made once, kept for the process).
class FSurfaceLightTexture : public FTexture
{
public:
    FSurfaceLightTexture();
    static FSurfaceLightTexture& Get();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return 64; }
    int32_t GetHeight() override { return 64; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override { return 5; }
    int32_t GetTextureQueryA() override { return 1; }
    int32_t GetTextureQueryB() override { return 1; }
    int32_t GetUBits() const { return 6; }
    int32_t GetVBits() const { return 6; }
    void* GetRawTextureData(int32_t) override { return Texels; }
    void GetTextureData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag) override;
    void UnloadRawTextureData(int32_t) override {}

    FColor Texels[64 * 64];
    uint64_t CacheId = 0;
};

// The hit proxy of a BSP surface.
class HBspSurf : public HHitProxy
{
public:
    explicit HBspSurf(int32_t InSurface) : Surface(InSurface) {}
    const char16_t* GetName() const override { return u"HBspSurf"; }
    bool IsA(const char16_t* Name) const override;
    int32_t Surface = -1;
};
