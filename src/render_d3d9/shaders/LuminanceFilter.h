#pragma once
// The two box filters of the luminance chain, generated as HLSL text for
// the kernel of the back buffer's size and compiled during the mode set.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>

// A growable text buffer with C formatting of 8-bit text: the generators
// never truncate.
class FShaderTextBuilder
{
public:
    void AppendText(const char* Text) { Text_ += Text; }
    void AppendFormat(const char* Format, ...);
    const std::string& Text() const { return Text_; }

private:
    std::string Text_;
};

struct FLuminanceKernels
{
    int32_t IterationX = 1, IterationY = 1; // one grid cell of the eighth-size target
    int32_t FinalX = 16, FinalY = 12;       // the whole grid
};

// Kernel sizes for a back buffer and its aspect grid; each at least 1.
FLuminanceKernels LuminanceKernels(uint32_t Width, uint32_t Height, int32_t GridX, int32_t GridY);
// The text of a KX x KY box filter (entry "ps_main"), and its weight.
std::string GenerateLuminanceFilter(int32_t KX, int32_t KY, float* Weight = nullptr);
// Compiles (preferring flow control, then avoiding it) and creates the pixel
// shader; null when either fails.
plat::d3d9::IDirect3DPixelShader9* CompileLuminanceFilter(plat::d3d9::IDirect3DDevice9* Device, int32_t KX, int32_t KY);
