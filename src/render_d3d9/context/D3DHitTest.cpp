// Hit detection: before an object is drawn its hit record is pushed and the
// pixels of the hit rectangle in render target 0 are set to a marker; after
// it is drawn, a pixel that is no longer the marker means the object covers
// the point, and the whole stack of pushed records becomes the frame's result.

#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <algorithm>
#include <cstring>

using namespace plat::d3d9;

namespace
{
constexpr uint32_t HitMarker = 0xFE0D;

uint32_t ReadPixel(const uint8_t* At, int32_t Bytes)
{
    switch (Bytes)
    {
    case 2: return uint32_t(At[0]) | (uint32_t(At[1]) << 8);
    case 3: return uint32_t(At[0]) | (uint32_t(At[1]) << 8) | (uint32_t(At[2]) << 16);
    default:
    {
        uint32_t Value;
        std::memcpy(&Value, At, 4);
        return Value;
    }
    }
}

void WritePixel(uint8_t* At, int32_t Bytes, uint32_t Value)
{
    if (Bytes == 4)
        std::memcpy(At, &Value, 4);
    else
        for (int32_t B = 0; B < Bytes; ++B)
            At[B] = uint8_t(Value >> (8 * B));
}

// The pixel as an opaque 32-bit colour.
uint32_t PixelColour(uint32_t Pixel, int32_t Bytes)
{
    if (Bytes == 2)
    {
        const uint32_t Blue = (Pixel & 0x1F) * 8, Green = ((Pixel >> 5) & 0x3F) * 4, Red = ((Pixel >> 11) & 0x1F) * 8;
        return 0xFF000000u | (Red << 16) | (Green << 8) | Blue;
    }
    return 0xFF000000u | (Pixel & 0xFFFFFFu);
}
} // namespace

// The rectangle, clipped to the save area (8 by 8) and to the surface.
bool FD3DRenderContext::LockHitRectangle(IDirect3DSurface9*& Surface, D3DLOCKED_RECT& Locked, int32_t& Width,
                                         int32_t& Height, int32_t& Bytes)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    Surface = nullptr;
    if (!D || D->GetRenderTarget(0, &Surface) != D3D_OK || !Surface)
        return false;
    D3DSURFACE_DESC Desc;
    if (Surface->GetDesc(&Desc) != D3D_OK || Surface->LockRect(&Locked, nullptr, 0) != D3D_OK)
    {
        Surface->Release();
        Surface = nullptr;
        return false;
    }
    Bytes = SceneViewport ? SceneViewport->ColorBytes : 4;
    if (Bytes < 2 || Bytes > 4)
        Bytes = 4;
    const int32_t X = std::max(HitRect[0], 0), Y = std::max(HitRect[1], 0);
    Width = std::clamp(std::min(HitRect[2], int32_t(Desc.Width) - X), 0, HitSaveSide);
    Height = std::clamp(std::min(HitRect[3], int32_t(Desc.Height) - Y), 0, HitSaveSide);
    return true;
}

void FD3DRenderContext::PushHit(void* Record, int32_t Size)
{
    IDirect3DSurface9* Surface;
    D3DLOCKED_RECT Locked;
    int32_t Width, Height, Bytes;
    if (!LockHitRectangle(Surface, Locked, Width, Height, Bytes))
        return;
    if (Size > 0 && Record)
    {
        const auto* Begin = static_cast<const uint8_t*>(Record);
        HitStack.insert(HitStack.end(), Begin, Begin + Size);
    }
    const int32_t X = std::max(HitRect[0], 0), Y = std::max(HitRect[1], 0);
    auto* Bits = static_cast<uint8_t*>(Locked.pBits);
    for (int32_t R = 0; R < Height; ++R)
        for (int32_t C = 0; C < Width; ++C)
        {
            uint8_t* At = Bits + (Y + R) * Locked.Pitch + (X + C) * Bytes;
            HitSave[C][R] = ReadPixel(At, Bytes);
            WritePixel(At, Bytes, HitMarker);
        }
    Surface->UnlockRect();
    Surface->Release();
}

void FD3DRenderContext::PopHit(int32_t Size, int32_t Force)
{
    IDirect3DSurface9* Surface;
    D3DLOCKED_RECT Locked;
    int32_t Width, Height, Bytes;
    if (!LockHitRectangle(Surface, Locked, Width, Height, Bytes))
        return;
    const int32_t X = std::max(HitRect[0], 0), Y = std::max(HitRect[1], 0);
    auto* Bits = static_cast<uint8_t*>(Locked.pBits);
    bool Hit = false;
    uint32_t Colour = 0xFF000000u;
    const uint32_t Marker = Bytes == 2 ? (HitMarker & 0xFFFF) : HitMarker;
    for (int32_t R = 0; R < Height; ++R)
        for (int32_t C = 0; C < Width; ++C)
        {
            uint8_t* At = Bits + (Y + R) * Locked.Pitch + (X + C) * Bytes;
            const uint32_t Pixel = ReadPixel(At, Bytes);
            if (Pixel != Marker && !Hit)
            {
                Hit = true;
                Colour = PixelColour(Pixel, Bytes);
            }
            WritePixel(At, Bytes, HitSave[C][R]);
        }
    Surface->UnlockRect();
    Surface->Release();

    const size_t Popped = size_t(std::clamp<int64_t>(Size, 0, int64_t(HitStack.size())));
    if (Hit || Force)
    {
        // The top record's colour field, in its head after the table of
        // operations and the size; a record too short to hold it keeps its
        // bytes.
        const size_t Top = HitStack.size() - Popped;
        if (Popped >= HitRecordColourOffset + sizeof(Colour))
            std::memcpy(HitStack.data() + Top + HitRecordColourOffset, &Colour, sizeof(Colour));
        if (HitResult && HitResultSize && int64_t(HitStack.size()) <= int64_t(*HitResultSize))
        {
            std::memcpy(HitResult, HitStack.data(), HitStack.size());
            HitResultLength = int32_t(HitStack.size());
        }
        else
            HitResultLength = 0;
    }
    HitStack.resize(HitStack.size() - Popped);
}
