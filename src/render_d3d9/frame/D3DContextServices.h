#pragma once
// Small services of the render context beside the screen passes: the state
// cache reset, a texture's level 0 locked for the caller, and the math the
// engine side asks of the device.

#include "core/math/Matrix.h"
#include "core/math/Vector.h"

#include <cstdint>

class FD3DRenderContext;
class FTextureResource;

// Puts the commit cache back to the device's defaults.
void D3DResetStateCache(FD3DRenderContext& Context);
// Level 0 of the texture's device record (uploaded first when its revision
// changed), locked whole: its bits and pitch, or (none, 0) when the lock
// fails. A record without a Direct3D texture leaves the outputs as they are.
void D3DLockTexture(FD3DRenderContext& Context, FTextureResource* Texture, void*& Bits, int32_t& Pitch);
void D3DUnlockTexture(FD3DRenderContext& Context, FTextureResource* Texture);
// A comparison function 2..8 as it is; anything else becomes 1 (never).
int32_t D3DSanitizeCompareFunc(int32_t Function);
// |x| and the square root of x, as the engine side asks them of the device.
float D3DAbsValue(float X);
float D3DSquareRoot(float X);
// e^x through 2^(x log2 e), split into its whole and fractional powers.
float D3DExponential(float X);
// A direction (w = 0) through a matrix.
FVector D3DTransformDirection(const FMatrix& M, const FVector& V);
