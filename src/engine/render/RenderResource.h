#pragma once
// The render resource interfaces the engine's own data hands to the render
// device: a resource is identified towards the device by a 64-bit render
// cache id and a revision; the device keeps one copy per cache id and uploads
// the resource again whenever its revision differs from the copy's. The
// level's BSP model offers its render sections through FVertexStream.
//
// Cache ids: one process-wide counter; a new id is counter * 256 + type, then
// the counter goes up by one. The type byte tells the device what to make of
// the resource. The counter is not locked: ids are drawn on the game thread
// and on the rendering path under the engine's render lock.
//
// The render base builds its index buffers, textures and render targets on
// these interfaces (render_base/resources/RenderResource.h).

#include <cstdint>

enum ERenderCacheType : uint8_t
{
    RCT_Texture = 0xE0, // textures and render targets
    RCT_VertexStream = 0xE1,
    RCT_IndexBuffer = 0xE2,
};

// A new cache id of the type.
uint64_t MakeRenderCacheId(uint8_t Type);
// The counter (tests move it; nothing else should).
uint64_t GetRenderCacheIdCounter();
void SetRenderCacheIdCounter(uint64_t Value);

// Vertex declaration entries: (type, usage); components lie in the vertex in
// the declared order, each right after the previous one.
enum EVertexComponentType : int32_t
{
    VCT_Float4 = 0,
    VCT_Float3 = 1,
    VCT_Float2 = 2,
    VCT_Float1 = 3,
    VCT_Color = 4,
};
enum EVertexUsage : int32_t
{
    VU_Position = 0,
    VU_Normal = 1,
    VU_Tangent = 2,
    VU_Color0 = 3,
    VU_Color1 = 4,
    VU_TexCoord0 = 5, // up to VU_TexCoord0 + 7
};
struct FVertexComponent
{
    int32_t Type = 0;
    int32_t Usage = 0;
};
inline constexpr int32_t MaxVertexComponents = 12;

class FRenderResource
{
public:
    virtual ~FRenderResource() = default;
    virtual uint64_t GetCacheId() = 0;
    virtual int32_t GetRevision() = 0;
};

class FVertexStream : public FRenderResource
{
public:
    virtual int32_t GetStride() = 0;
    virtual int32_t GetByteSize() = 0;
    // Non-zero asks the device for a buffer locked with discard at each upload.
    virtual int32_t IsDynamic() = 0;
    // Non-zero asks for patch usage where the device supports it.
    virtual int32_t UsesPatches() = 0;
    // Fills up to MaxVertexComponents entries; the count.
    virtual int32_t GetComponents(FVertexComponent* Components) = 0;
    // Writes GetByteSize bytes.
    virtual void CopyData(void* Destination) = 0;
};
