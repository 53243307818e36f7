#pragma once
// Render resources: the data the renderer hands to the render interface
// (vertex streams, index arrays, textures, render targets). Each is a plain
// C++ object identified towards the render device by a 64-bit render cache
// id and a revision: the device keeps one copy per cache id and uploads the
// resource again whenever its revision differs from the copy's. An owner
// that destroys a resource asks the device to drop its copy
// (URenderDevice::FlushResource), unless the cache id is 0.
//
// Cache ids, the vertex declaration and the resource and vertex stream
// interfaces are the engine's (engine/render/RenderResource.h): the level's
// BSP model hands its sections to the device through them too.

#include "core/Array.h"
#include "core/math/Color.h"
#include "engine/render/RenderResource.h"

#include <cstdint>

class FSerializer;

enum EPrimitiveKind : int32_t
{
    PrimTriangleList = 0,
    PrimTriangleStrip = 1,
    PrimTriangleFan = 2,
    PrimPointList = 3,
    PrimLineList = 4,
};

// The bytes of one component of the type (0 for an unknown type).
int32_t VertexComponentBytes(int32_t Type);

class FIndexBuffer : public FRenderResource
{
public:
    virtual int32_t GetByteSize() = 0; // 16-bit indices
    virtual void CopyData(void* Destination) = 0;
};

class FTexture;
class FFrameTexture;
class FRenderTarget;

class FTextureResource : public FRenderResource
{
public:
    // Each answers the resource itself when it is of that kind, else null.
    // The device tries composite, cube map, render target, frame texture and
    // plain texture, in that order.
    virtual FTextureResource* GetBaseTexture() = 0;
    virtual FTextureResource* GetCubemapInterface() = 0;
    virtual FTexture* GetTextureInterface() = 0;
    virtual FFrameTexture* GetFrameTextureInterface() = 0;
    virtual FTextureResource* GetCompositeTextureInterface() = 0;
    virtual FRenderTarget* GetRenderTargetInterface() = 0;
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual int32_t GetFirstMip() = 0;
    virtual int32_t GetNumMips() = 0;
    virtual int32_t GetFormat() = 0; // 5: 32-bit colour with alpha
    // Two operations whose meaning is the render interface's; 0 here.
    virtual int32_t GetTextureQueryA() { return 0; }
    virtual int32_t GetTextureQueryB() { return 0; }
};

class FTexture : public FTextureResource
{
public:
    virtual void* GetRawTextureData(int32_t Mip) = 0;
    virtual void GetTextureData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag) = 0;
    virtual void UnloadRawTextureData(int32_t Mip) = 0;
    // Three operations whose meaning is the render interface's; 0 here.
    virtual int32_t GetTextureQueryC() { return 0; }
    virtual int32_t GetTextureQueryD() { return 0; }
    virtual int32_t GetTextureQueryE() { return 0; }
};

// A texture the device refills into a ring of device textures, one after the other.
class FFrameTexture : public FTexture
{
public:
    virtual void GetFrameData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag,
                              int32_t RingIndex) = 0;
    virtual int32_t GetRingSize() = 0;
    virtual int32_t GetRingFlag() = 0;
};

class FRenderTarget : public FTextureResource
{
};

// What a cube map's GetCubemapInterface answers: six faces of one size and
// mip chain, any of which may be missing.
class FCubemap : public FTextureResource
{
public:
    virtual bool HasFace(int32_t Face) = 0;
    // Writes a face's mip like FTexture::GetTextureData.
    virtual void GetFaceData(int32_t Face, int32_t Mip, void* Destination, int32_t Pitch, int32_t Format,
                             int32_t Flag) = 0;
};

// What a composite texture's GetCompositeTextureInterface answers: images
// placed on one level, each drawing itself at its position.
class FCompositeTexture : public FTextureResource
{
public:
    virtual int32_t GetImageCount() = 0;
    virtual void GetImagePosition(int32_t Image, int32_t& X, int32_t& Y) = 0;
    // Draws the image with its top-left texel at Destination; the answer is
    // the image's value, which the device keeps beside the texture.
    virtual uint32_t DrawImage(int32_t Image, void* Destination, int32_t Pitch, int32_t Format) = 0;
};

// ---------------------------------------------------------------------------
// The small resources shared across the program.

// A 16-bit index array (type RCT_IndexBuffer); revision 0 at construction.
class FIndexBufferResource : public FIndexBuffer
{
public:
    FIndexBufferResource();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetByteSize() override { return Indices.Num() * 2; }
    void CopyData(void* Destination) override;
    // Turns the triangle list into one triangle strip; the strip's triangle
    // count (index count - 2). The revision goes up.
    virtual int32_t ConvertToStrip();
    // Reorders the triangle list for the vertex cache. The revision goes up.
    virtual void OptimizeForCache();

    TArray<uint16_t> Indices;
    uint64_t CacheId = 0;
    int32_t Revision = 0;
};

// One colour per vertex (type RCT_VertexStream); revision 0 at construction.
class FVertexArrayResource : public FVertexStream
{
public:
    FVertexArrayResource();
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    int32_t GetStride() override { return 4; }
    int32_t GetByteSize() override { return Colors.Num() * 4; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Components) override;
    void CopyData(void* Destination) override;

    TArray<FColor> Colors;
    uint64_t CacheId = 0;
    int32_t Revision = 0;
};

// The stored form of a colour array: its memory accounted (count * 4 used,
// capacity * 4 allocated), the count as a compact index, then red, green,
// blue and alpha bytes per colour. A load fits the array to the count
// exactly; a negative count, or one the stream cannot hold, sets the
// stream's error and leaves the array empty.
void SerializeColorArray(FSerializer& Ar, TArray<FColor>& Colors);

// A one-texel texture (type RCT_Texture), revision 1, format 5.
class FSolidColorTexture : public FFrameTexture
{
public:
    FSolidColorTexture(FColor InColor, int32_t InRingFlag);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return this; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override { return 1; }
    int32_t GetHeight() override { return 1; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override { return 5; }
    void* GetRawTextureData(int32_t) override { return &Color; }
    void GetTextureData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag) override;
    void UnloadRawTextureData(int32_t) override {}
    void GetFrameData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag,
                      int32_t RingIndex) override;
    int32_t GetRingSize() override { return 1; }
    int32_t GetRingFlag() override { return RingFlag; }

    FColor Color;
    int32_t RingFlag = 0;
    int32_t Revision = 1;
    uint64_t CacheId = 0;
};

// A render target of a size and format (type RCT_Texture), revision 1.
class FRenderTargetResource : public FRenderTarget
{
public:
    FRenderTargetResource(int32_t InWidth, int32_t InHeight, int32_t InFormat);
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return Revision; }
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return this; }
    int32_t GetWidth() override { return Width; }
    int32_t GetHeight() override { return Height; }
    int32_t GetFirstMip() override { return 0; }
    int32_t GetNumMips() override { return 1; }
    int32_t GetFormat() override { return Format; }

    uint64_t CacheId = 0;
    int32_t Revision = 1;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Format = 5;
};

// The engine's opaque grey texel (127, 127, 127, 255), handed to the device
// in place of textures that must not show their own data; made on first use.
FSolidColorTexture* GetGreyTexture();
// The one-texel texture of colour (0, 0, 0, 0) that movie textures show
// while they have no decoded frame; made on first use.
FSolidColorTexture* GetFallbackTexture();

// Asks the engine's render device (when there is one) to drop the device copy
// of a resource; nothing for the cache id 0.
void FlushRenderResource(uint64_t CacheId);
