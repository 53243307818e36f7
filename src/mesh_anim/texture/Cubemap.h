#pragma once
// Cubemaps and text bitmaps as the render device sees them.
//
// A cubemap is a texture of six face textures; its render interface answers
// size, mips, format and wrap modes from face 0 (a 4 x 4 single-mip 32-bit
// map without one), raises its revision for every change of the cubemap or
// of a face, and hands out each face's current animation frame. A text
// bitmap hands the device a 32-bit render target of its size, made on first
// use.

#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"

#include <cstdint>

class FTextureInterface;
class UCubemap;

inline constexpr int32_t CubemapFaceCount = 6;

class FCubemapInterface : public FCubemap
{
public:
    explicit FCubemapInterface(UCubemap* InCubemap);
    // Asks the device to drop its copy.
    ~FCubemapInterface() override;
    FCubemapInterface(const FCubemapInterface&) = delete;
    FCubemapInterface& operator=(const FCubemapInterface&) = delete;

    uint64_t GetCacheId() override { return CacheKey; }
    // One step for the cubemap and one for each face changed since last asked.
    int32_t GetRevision() override;
    FTextureResource* GetBaseTexture() override { return this; }
    FTextureResource* GetCubemapInterface() override { return this; }
    FTexture* GetTextureInterface() override { return nullptr; }
    FFrameTexture* GetFrameTextureInterface() override { return nullptr; }
    FTextureResource* GetCompositeTextureInterface() override { return nullptr; }
    FRenderTarget* GetRenderTargetInterface() override { return nullptr; }
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    int32_t GetFirstMip() override;
    int32_t GetNumMips() override;
    int32_t GetFormat() override;
    int32_t GetWrapModeU();
    int32_t GetWrapModeV();
    // The render interface of the face's frame shown at the cubemap's last
    // update time; null for a missing face or an index outside 0 .. 5.
    FTextureInterface* GetFace(int32_t Index);
    bool HasFace(int32_t Face) override { return GetFace(Face) != nullptr; }
    // The face's current frame's mip data.
    void GetFaceData(int32_t Face, int32_t Mip, void* Destination, int32_t Pitch, int32_t Format,
                     int32_t Flag) override;

    UCubemap* Cubemap = nullptr;
    uint64_t CacheKey = 0;
    int32_t Revision = 1;
};

class UCubemap : public UTexture
{
    MG_DECLARE_CLASS(UCubemap, UTexture, u"Cubemap")

public:
    UCubemap() = default;
    // Releases the cubemap interface before the texture's own.
    ~UCubemap() override;

    UTexture* FaceTextures[CubemapFaceCount] = {};
    FCubemapInterface* CubemapInterface = nullptr; // owned; made on first use
};

class UTextBitmap : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UTextBitmap, UBitmapMaterial, u"TextBitmap")

public:
    UTextBitmap() = default;
    // Releases the render target (its device copy dropped).
    ~UTextBitmap() override;

    FRenderTargetResource* RenderTarget = nullptr; // owned; made on first use
};

// What the render device draws a bitmap from: a cubemap's cubemap
// interface, a text bitmap's render target, a texture's render interface;
// null for other bitmaps.
FTextureResource* BitmapRenderInterface(UBitmapMaterial* Bitmap);
FCubemapInterface* CubemapRenderInterface(UCubemap* Cubemap);
FRenderTargetResource* TextBitmapRenderTarget(UTextBitmap* Bitmap);
