#pragma once
// The texture object's own operations: set-up at a size, clearing, the first
// mip kept in memory, and the frame animation through the ring of textures
// (NextFrame). They work on the render base's UTexture record.

#include "render_base/materials/Texture.h"

#include <cstdint>

// The client's detail settings the first-mip choice reads.
struct FTextureDetail
{
    const int32_t* GroupBias = nullptr; // indexed by LodGroup
    int32_t GroupCount = 0;
    int32_t GlobalDetail = 0;
};

// One empty mip of U x V pixels (sizes and bit counts set; zero bytes: four
// a pixel for format 5, two for format 10, else one per pixel of the
// power-of-two size). Returns 0.
int32_t TextureInit(UTexture* Texture, int32_t U, int32_t V);
// Format 5 only: every pixel of mip 0 becomes the colour; the pixel count (0 otherwise).
int32_t TextureClear(UTexture* Texture, uint32_t Color);
// Flag bit 1: every mip's data becomes zero bytes.
void TextureClearMips(UTexture* Texture, uint32_t Flags);
void TextureTick(UTexture* Texture, float Seconds);
void TextureAdvanceFrame(UTexture* Texture);
void TextureTickTo(UTexture* Texture, double Time);
void TexturePreAdvance(UTexture* Texture);
// The first mip kept in memory, within MinLod .. MaxLod; Detail null: no client.
int32_t FirstMipToLoad(const UTexture* Texture, const FTextureDetail* Detail);
// A property of the texture changed: its revision is due to rise.
void TexturePropertyChanged(UTexture* Texture);
