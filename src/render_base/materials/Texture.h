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
class FTextureResource;

// Texture format codes this code tests.
inline constexpr uint8_t TextureFormat_P8 = 0; // 8-bit palettised
inline constexpr uint8_t TextureFormat_RGBA8 = 5;
inline constexpr uint8_t TextureFormat_P4 = 12; // 4-bit palettised

// Bits of UTexture::TextureFlags.
inline constexpr uint32_t TextureFlag_Masked = 0x01;       // palette entry 0 is transparent
inline constexpr uint32_t TextureFlag_TickChanges = 0x08;  // changes with every tick
inline constexpr uint32_t TextureFlag_MadeInMemory = 0x10; // mips are made here, never read from a package
inline constexpr uint32_t TextureFlag_Changed = 0x20;      // the device must prepare the texture again
inline constexpr uint32_t TextureFlag_RevisionDue = TextureFlag_Changed; // changed since the revision was last reported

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
    // The object's values, Colors (opaque after loading from packages of
    // version 65 or older) and, from version 163, PaletteWord.
    void SerializeContents(FSerializer& Ar) override;

    TArray<FColor> Colors;
    int32_t PaletteWord = 0;
};

// One mip: a reserved word, its size and bit counts, and its texels.
struct FMipRecord
{
    int32_t Reserved = 0;
    int32_t USize = 0;
    int32_t VSize = 0;
    uint8_t UBits = 0;
    uint8_t VBits = 0;
    TArray<uint8_t> Data;
};

// Mips a stored texture may hold, and the largest stored mip side.
inline constexpr int32_t TextureMaxStoredMips = 32;
inline constexpr int32_t TextureMaxMipBits = 13;

class UTexture : public UBitmapMaterial
{
    MG_DECLARE_CLASS(UTexture, UBitmapMaterial, u"Texture")

public:
    // Sizes, format and palette cleared, the two default colours set and
    // the creation time taken.
    UTexture();
    // Runs the tear-down (unless the texture is temporary or torn down
    // already), then frees the mips.
    ~UTexture() override;
    // Default palettes of the palettised formats, clamp sizes kept in range,
    // the small-mip index, a fresh animation and the load time.
    void AfterLoad() override;
    UMaterial* GetCurrentBitmap(float Time, float Param) override;
    // The bitmap's values, then the mips: a compact count and per mip its
    // texels (a byte array behind the position just past it), its width and
    // height (32-bit) and bit counts (bytes). A texture whose mips are made
    // in memory (TextureFlags bit 4) stores no texels and gets its mips
    // zero-filled at their size. A damaged mip list is refused whole.
    void SerializeContents(FSerializer& Ar) override;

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
    FColor DefaultColors[2]; // (R 0x40, G 0x80, B 0x40, A 0) and opaque white
    // How the render device sees the texture: made by the texture library on
    // first use, owned here and released (its device copy dropped) with it.
    FTextureResource* RenderInterface = nullptr;
    float CreationTime = 0.0f; // seconds of the high-resolution clock
};

// What the render device draws a bitmap from (a texture's render interface,
// a cubemap's, a text bitmap's render target). The texture library makes
// these on first use and installs the maker; without one a texture answers
// the interface it already has.
using FBitmapResourceMaker = FTextureResource* (*)(UBitmapMaterial* Bitmap);
void SetBitmapResourceMaker(FBitmapResourceMaker Maker);
FTextureResource* BitmapRenderResource(UBitmapMaterial* Bitmap);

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
