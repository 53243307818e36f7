/*
 * Thin services that forward to the render context, its state cache or the math library. The two
 * texture calls form a pair around level 0 of a texture's device record: a lock that hands out
 * bits has to be followed by the unlock before the texture is drawn with again.
 */
#include "render_d3d9/frame/D3DContextServices.h"

#include "render_base/resources/RenderResource.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/resources/D3DResources.h"

#include <cmath>

using namespace plat::d3d9;

void D3DResetStateCache(FD3DRenderContext& Context)
{
    Context.GetDevice()->StateCache.Reset();
}

void D3DLockTexture(FD3DRenderContext& Context, FTextureResource* Texture, void*& Bits, int32_t& Pitch)
{
    FD3DTexture* Record = Context.LookupTextureRecord(Texture);
    if (!Record || !Record->Texture)
        return;
    D3DLOCKED_RECT Locked{};
    if (Record->Texture->LockRect(0, &Locked, nullptr, 0) != D3D_OK)
    {
        Bits = nullptr;
        Pitch = 0;
        return;
    }
    Bits = Locked.pBits;
    Pitch = Locked.Pitch;
}

void D3DUnlockTexture(FD3DRenderContext& Context, FTextureResource* Texture)
{
    if (!Texture)
        return;
    // Found by cache id rather than through LookupTextureRecord, which can upload a changed
    // texture and must not do so while the level is still locked.
    FD3DResourceRecord* Found = Context.FindResourceRecord(Texture->GetCacheId());
    FD3DTexture* Record = Found ? Found->AsTexture() : nullptr;
    if (Record && Record->Texture)
        Record->Texture->UnlockRect(0);
}

int32_t D3DSanitizeCompareFunc(int32_t Function)
{
    return Function >= 2 && Function <= 8 ? Function : 1;
}

float D3DAbsValue(float X)
{
    return std::fabs(X);
}

float D3DSquareRoot(float X)
{
    return std::sqrt(X);
}

float D3DExponential(float X)
{
    // For X = 1 the power is 1.4427: whole 1, fraction 0.4427, so 1.3591 doubled once gives
    // 2.7183. For X = -1 floor gives -2 and the fraction stays positive at 0.5573.
    const float Power = X * 1.44269504f; // log2(e)
    const float Whole = std::floor(Power);
    return std::ldexp(std::exp2(Power - Whole), int(Whole));
}

FVector D3DTransformDirection(const FMatrix& M, const FVector& V)
{
    const FPlane P = M.TransformPlane(FPlane(V.X, V.Y, V.Z, 0.0f));
    return FVector(P.X, P.Y, P.Z);
}
