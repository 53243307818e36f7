#pragma once
// The render interface of a texture: how the render device sees a UTexture.
// It carries a cache id (of the texture type, taken at construction) and a
// revision that rises once whenever the texture marked itself changed, and
// hands out each mip's bytes, converted on request into the device's format.
// Releasing it asks the device to drop its cached copy.

#include "render_base/resources/RenderResource.h"

#include <cstdint>

class UTexture;
struct FTextureDetail;

class FTextureInterface : public FTexture
{
public:
    explicit FTextureInterface(UTexture* InTexture);
    ~FTextureInterface() override;
    FTextureInterface(const FTextureInterface&) = delete;
    FTextureInterface& operator=(const FTextureInterface&) = delete;

    uint64_t GetCacheId() override { return CacheKey; }
    // Raises the revision once when the texture changed since last asked.
    int32_t GetRevision() override;
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return nullptr; }
    FTexture* GetTextureInterface() override { return this; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    // The first mip the device keeps: at least one side of 64 pixels when the
    // texture has it, never below MinLod.
    int32_t GetFirstMip() override;
    int32_t GetNumMips() override;
    int32_t GetFormat() override;
    void* GetRawTextureData(int32_t Mip) override;
    // The mip converted into Format, rows Pitch bytes apart (the mip's own
    // format, block formats, and the palettised and 16-bit grey formats into
    // 32-bit colour; other pairs write nothing). Flag non-zero colours each
    // mip instead (a device debugging aid).
    void GetTextureData(int32_t Mip, void* Destination, int32_t Pitch, int32_t Format, int32_t Flag) override;
    void UnloadRawTextureData(int32_t) override {}
    int32_t GetWrapModeU();
    int32_t GetWrapModeV();
    int32_t GetWidthBits();
    int32_t GetHeightBits();
    UTexture* GetTexture() { return Texture; }

    // The client detail the first-mip choice reads (null: no client).
    static const FTextureDetail* ClientDetail;

    uint64_t CacheKey = 0;
    UTexture* Texture = nullptr;
    int32_t Revision = 1;
};

// The texture's render interface, made on first use and owned by the
// texture (a cubemap keeps its flat interface here too).
FTextureInterface* TextureRenderInterface(UTexture* Texture);
// The first mip the device keeps: from the first mip kept in memory down
// while both sides are below 64 pixels, never below MinLod.
int32_t TextureFirstDeviceMip(const UTexture* Texture);

// Bytes of Pixels pixels in a format (block formats by whole rows of 4).
int64_t TexturePixelBytes(int32_t Format, int64_t Pixels);
