#pragma once
// What the device knows of each surface format: its block size and bytes,
// whether it holds depth or stencil, and the conversions between a format's
// stored texels and float colours that clears, colour fills, copies and the
// recording rasterizer use.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>

namespace plat::d3d9
{

struct FFormatInfo
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    uint8_t BlockBytes = 0; // bytes of one texel, or of one 4 x 4 block
    uint8_t BlockSize = 1;  // 1, or 4 for the compressed formats
    bool Depth = false;
    bool Stencil = false;
    bool Colour = false; // convertible by PackColour and UnpackColour
};

// Null for a format that surfaces cannot have (index and vertex data, unknown numbers).
const FFormatInfo* FindFormatInfo(D3DFORMAT Format);
inline bool IsBlockFormat(const FFormatInfo& Info)
{
    return Info.BlockSize > 1;
}
// Bytes from one row of texels (of blocks) to the next, and the number of rows.
uint32_t FormatPitch(const FFormatInfo& Info, uint32_t Width);
uint32_t FormatRows(const FFormatInfo& Info, uint32_t Height);
size_t FormatSurfaceBytes(const FFormatInfo& Info, uint32_t Width, uint32_t Height);

struct FColour
{
    float R = 0, G = 0, B = 0, A = 0;
};
FColour ColourFromD3D(D3DCOLOR Colour);
D3DCOLOR ColourToD3D(const FColour& Colour);
// One texel of a colour format at Texel from / to a float colour; false for
// formats that are not plain colour (depth, compressed, video).
bool PackColour(D3DFORMAT Format, const FColour& Colour, uint8_t* Texel);
bool UnpackColour(D3DFORMAT Format, const uint8_t* Texel, FColour& Out);

// The stored depth and stencil of one texel of a depth format.
void PackDepthStencil(D3DFORMAT Format, float Depth, uint32_t Stencil, bool WriteDepth, bool WriteStencil,
                      uint8_t* Texel);

uint16_t FloatToHalf(float Value);
float HalfToFloat(uint16_t Value);

// Decodes one 4 x 4 block of DXT1, DXT3 or DXT5 into 16 colours (row-major).
bool DecodeColourBlock(D3DFORMAT Format, const uint8_t* Block, FColour (&Out)[16]);

} // namespace plat::d3d9
