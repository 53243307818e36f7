#pragma once
// Bitmap materials and textures as far as the render base handles them:
// what a texture does after it is loaded and when it goes (default palettes,
// clamped sizes, the small-mip index, the load time), palettes, and the
// bitmap animation, which shows one of several frames chosen by a curve over
// time. The texture formats and their stored mips belong to the texture
// loading code; the device reads the rest.

#include "render_base/materials/Material.h"

#include <cstdint>

class UCurve;

// Texture format codes this code tests.
inline constexpr uint8_t TextureFormat_P8 = 0; // 8-bit palettised
inline constexpr uint8_t TextureFormat_RGBA8 = 5;
inline constexpr uint8_t TextureFormat_P4 = 12; // 4-bit palettised

// Bits of UTexture::TextureFlags.
inline constexpr uint32_t TextureFlag_Changed = 0x20; // the device must prepare the texture again

class UBitmapMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UBitmapMaterial, URenderedMaterial, u"BitmapMaterial")

public:
    UBitmapMaterial() = default;
    int32_t GetWidth() override { return USize; }
    int32_t GetHeight() override { return VSize; }
    // The material to draw at Time: the bitmap itself here.
    virtual UMaterial* GetCurrentBitmap(float Time, float Param);

    uint8_t Format = 0;
    uint8_t FormatInfoA = 0; // the two bytes after the format (the device's)
    uint8_t FormatInfoB = 0;
    uint8_t UBits = 0; // ceil(log2(USize))
    uint8_t VBits = 0;
    int32_t USize = 0;
    int32_t VSize = 0;
    int32_t ClampU = 0; // kept within 0..USize
    int32_t ClampV = 0;
};

class UPalette : public UObject
{
    MG_DECLARE_CLASS(UPalette, UObject, u"Palette")

public:
    UPalette() = default;

    TArray<FColor> Colors;
};

// One mip: a reserved word, its size and its texels.
struct FMipRecord
{
    int32_t Reserved = 0;
    int32_t USize = 0;
    int32_t VSize = 0;
    TArray<uint8_t> Data;
};

class UTexture : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UTexture, UBitmapMaterial, u"Texture")

public:
    UTexture() = default;
    // Runs the tear-down (unless the texture is temporary or torn down
    // already), then frees the mips.
    ~UTexture() override;
    // Default palettes of the palettised formats, clamp sizes kept in range,
    // the small-mip index, a fresh animation and the load time.
    void AfterLoad() override;
    UMaterial* GetCurrentBitmap(float Time, float Param) override;

    UPalette* Palette = nullptr;
    TArray<FMipRecord> Mips;            // largest first
    UTexture* AnimationFrame = nullptr; // the frame shown (null until first advanced)
    float AnimationAccumulator = 0.0f;
    int32_t SmallMipIndex = -1;
    double LoadTime = 0.0; // seconds
    uint32_t TextureFlags = 0;
    // Frame animation and detail (the texture operations are the mesh
    // library's, mesh_anim/texture).
    double LastUpdateTime = 0.0;   // seconds the animation was last advanced to
    UTexture* NextFrame = nullptr; // the next texture of the animation ring
    float SlowestFrameRate = 0.0f; // frames a second
    float FastestFrameRate = 0.0f;
    int32_t LodBias = 0;
    int32_t MinLod = 0;
    int32_t MaxLod = 0;
    uint8_t LodGroup = 0;
    uint8_t PreAdvanceCount = 0;
    uint8_t PreAdvanceDone = 0;
};

// The index of the first mip narrower than 64, or lower than 64 while
// narrower than 256; the last mip's index when none is; -1 without mips.
int32_t FindSmallMipIndex(const TArray<FMipRecord>& Mips);

class UBitmapAnimation : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UBitmapAnimation, UBitmapMaterial, u"BitmapAnimation")

public:
    UBitmapAnimation() = default;
    // Removes the animation from its own frames and restarts its clock.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    // Those of the first frame (0 without one).
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    // The frame the curve picks at Time (wrapped to the curve's length),
    // asked for its own current bitmap; the placeholder material when no
    // frame can be chosen.
    UMaterial* GetCurrentBitmap(float Time, float Param) override;

    TArray<UMaterial*> Frames;
    UCurve* FrameCurve = nullptr;
    double StartTime = 0.0; // the animation's time origin, seconds
    double AnimationClock = 0.0;
};
