#pragma once
// The image files textures are loaded from: DDS (every mip level and cube
// face as stored, compressed or not) and TGA (true colour, grey, run-length
// coded or not). Everything a header claims (sizes, mip counts, pitches,
// runs) is checked against the bytes the file holds before any is read.

#include "platform/d3d9/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::d3d9
{

struct FImageLevel
{
    uint32_t Width = 0, Height = 0;
    uint32_t Pitch = 0; // bytes per row (of 4 x 4 blocks for the compressed formats)
    std::vector<uint8_t> Texels;
};

struct FImage
{
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    uint32_t Width = 0, Height = 0, MipLevels = 1;
    bool Cube = false;
    bool Dds = false;
    std::vector<FImageLevel> Levels; // face-major: face 0's levels, then face 1's...
};

// Reads a DDS or TGA file; false with the reason for anything it cannot trust.
bool DecodeImage(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error);
bool DecodeDds(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error);
bool DecodeTga(const uint8_t* Data, size_t Size, FImage& Out, std::string& Error);

} // namespace plat::d3d9
