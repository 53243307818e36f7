// The device's resource creation and copies between surfaces.

#include "platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>

namespace plat::d3d9
{
namespace
{

// Halves both sides, rounding down and stopping at 1, and counts the sizes passed. 256x64 gives 9,
// because the longer side needs eight halvings; 5x3 goes 5x3, 2x1, 1x1 and gives 3. A zero side
// would count as finished, so the callers refuse it beforehand.
uint32_t FullLevelCount(uint32_t Width, uint32_t Height)
{
    uint32_t Levels = 1;
    while (Width > 1 || Height > 1)
    {
        Width = std::max(Width / 2, 1u);
        Height = std::max(Height / 2, 1u);
        ++Levels;
    }
    return Levels;
}

bool SameRectSize(const RECT& A, const RECT& B)
{
    return A.right - A.left == B.right - B.left && A.bottom - A.top == B.bottom - B.top;
}

// Right and bottom are exclusive, so a right edge equal to the width is inside; empty and reversed
// rectangles fail. The signed tests come first: once left >= 0 and left < right hold, right is
// positive and its conversion to unsigned is exact.
bool RectInside(const RECT& R, const D3DSURFACE_DESC& Desc)
{
    return R.left >= 0 && R.top >= 0 && R.left < R.right && R.top < R.bottom && uint32_t(R.right) <= Desc.Width &&
           uint32_t(R.bottom) <= Desc.Height;
}

RECT WholeOf(const FSurface& S)
{
    return RECT{0, 0, int32_t(S.Desc.Width), int32_t(S.Desc.Height)};
}

} // namespace

// Makes one memory block for the whole mip chain and a surface per level that points into it. *Out
// is cleared before the other checks, so a refused call leaves null there and not an old pointer.
HRESULT FDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                               IDirect3DTexture9** Out, void*)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = nullptr;
    const FFormatInfo* Info = FindFormatInfo(Format);
    const bool Target = (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    // Render targets and depth textures must be in the default pool, a Direct3D 9 rule. Depth
    // usage needs a depth format, and D3DFMT_NULL passes only as a render target.
    if (!Info || !Width || !Height || Width > Caps.MaxTextureWidth || Height > Caps.MaxTextureHeight ||
        (Target && Pool != D3DPOOL_DEFAULT) || ((Usage & D3DUSAGE_DEPTHSTENCIL) && !Info->Depth) ||
        (Format == D3DFMT_NULL && !(Usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    const uint32_t Full = FullLevelCount(Width, Height);
    // Zero asks for the full chain, and automatic mip generation gets it whatever Levels says. A
    // larger request is cut: 12 levels for 256x256 become 9.
    const uint32_t Count = (Usage & D3DUSAGE_AUTOGENMIPMAP) ? Full : (Levels == 0 ? Full : std::min(Levels, Full));
    auto* Made = new FTexture;
    Made->Device = this;
    Made->Format = Format;
    Made->Info = Info;
    Made->Usage = Usage;
    Made->Pool = Pool;
    Made->Width = Width;
    Made->Height = Height;
    Made->LevelCount = Count;
    // The total is needed before a level is set up: levels keep raw pointers into Memory, and a
    // vector that grew later could move its storage and leave them dangling.
    size_t Bytes = 0;
    for (uint32_t L = 0; L < Count; ++L)
        Bytes += FormatSurfaceBytes(*Info, std::max(Width >> L, 1u), std::max(Height >> L, 1u));
    Made->Memory.assign(Bytes, 0);
    size_t At = 0;
    for (uint32_t L = 0; L < Count; ++L)
    {
        auto Level = std::make_unique<FSurface>();
        Level->Device = this;
        Level->RefOwner = static_cast<IDirect3DTexture9*>(Made);
        Level->Container = Made;
        Level->Level = L;
        Level->Info = Info;
        Level->Desc = {Format, D3DRTYPE_SURFACE, Usage, Pool, D3DMULTISAMPLE_NONE, 0, std::max(Width >> L, 1u),
                       std::max(Height >> L, 1u)};
        Level->Pitch = FormatPitch(*Info, Level->Desc.Width);
        Level->Memory = Made->Memory.data() + At;
        At += FormatSurfaceBytes(*Info, Level->Desc.Width, Level->Desc.Height);
        Made->Levels.push_back(std::move(Level));
    }
    HoldForResource();
    if (Pool == D3DPOOL_DEFAULT)
        DefaultPoolCreated();
    // The backend is told last, when the sizes, Memory and Levels it may read are complete.
    Backend->OnTextureCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

// Follows CreateTexture with a square size and six faces. Depth formats and D3DFMT_NULL are
// refused, which agrees with the default adapter profile, where their entries have no cube
// support.
HRESULT FDevice::CreateCubeTexture(UINT Edge, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                   IDirect3DCubeTexture9** Out, void*)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = nullptr;
    const FFormatInfo* Info = FindFormatInfo(Format);
    if (!Info || !Edge || Edge > Caps.MaxTextureWidth || Info->Depth || Format == D3DFMT_NULL ||
        ((Usage & D3DUSAGE_RENDERTARGET) && Pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    const uint32_t Full = FullLevelCount(Edge, Edge);
    const uint32_t Count = (Usage & D3DUSAGE_AUTOGENMIPMAP) ? Full : (Levels == 0 ? Full : std::min(Levels, Full));
    auto* Made = new FCubeTexture;
    Made->Device = this;
    Made->Format = Format;
    Made->Info = Info;
    Made->Usage = Usage;
    Made->Pool = Pool;
    Made->Width = Made->Height = Edge;
    Made->LevelCount = Count;
    Made->Faces = 6;
    size_t FaceBytes = 0;
    for (uint32_t L = 0; L < Count; ++L)
        FaceBytes += FormatSurfaceBytes(*Info, std::max(Edge >> L, 1u), std::max(Edge >> L, 1u));
    Made->Memory.assign(FaceBytes * 6, 0);
    // A face's whole mip chain lies together, and Levels has the same order: with 9 levels, level
    // 1 of face 2 is entry 2 * 9 + 1 = 19. Swapping the loops would change both the memory layout
    // and these indices.
    size_t At = 0;
    for (uint32_t Face = 0; Face < 6; ++Face)
        for (uint32_t L = 0; L < Count; ++L)
        {
            auto Level = std::make_unique<FSurface>();
            Level->Device = this;
            Level->RefOwner = static_cast<IDirect3DCubeTexture9*>(Made);
            Level->Container = Made;
            Level->Face = Face;
            Level->Level = L;
            Level->Info = Info;
            const uint32_t Size = std::max(Edge >> L, 1u);
            Level->Desc = {Format, D3DRTYPE_SURFACE, Usage, Pool, D3DMULTISAMPLE_NONE, 0, Size, Size};
            Level->Pitch = FormatPitch(*Info, Size);
            Level->Memory = Made->Memory.data() + At;
            At += FormatSurfaceBytes(*Info, Size, Size);
            Made->Levels.push_back(std::move(Level));
        }
    HoldForResource();
    if (Pool == D3DPOOL_DEFAULT)
        DefaultPoolCreated();
    Backend->OnTextureCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

// The contents live in Memory and start as zeros. Length is in bytes, and the false passed to the
// backend marks a vertex buffer, where CreateIndexBuffer passes true.
HRESULT FDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** Out,
                                    void*)
{
    if (!Out || Length == 0)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    auto* Made = new FVertexBuffer;
    Made->Device = this;
    Made->Memory.assign(Length, 0);
    Made->Usage = Usage;
    Made->Pool = Pool;
    Made->FVF = FVF;
    HoldForResource();
    if (Pool == D3DPOOL_DEFAULT)
        DefaultPoolCreated();
    Backend->OnBufferCreated(*Made, false);
    *Out = Made;
    return D3D_OK;
}

// The format fixes the index size for the buffer's life here: 600 bytes hold 300 16-bit or 150
// 32-bit indices. Other formats are refused.
HRESULT FDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                   IDirect3DIndexBuffer9** Out, void*)
{
    if (!Out || Length == 0 || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    auto* Made = new FIndexBuffer;
    Made->Device = this;
    Made->Memory.assign(Length, 0);
    Made->Usage = Usage;
    Made->Pool = Pool;
    Made->Format = Format;
    HoldForResource();
    if (Pool == D3DPOOL_DEFAULT)
        DefaultPoolCreated();
    Backend->OnBufferCreated(*Made, true);
    *Out = Made;
    return D3D_OK;
}

namespace
{

// Makes the standalone surfaces for the three calls below, which hold the device lock meanwhile.
// Unlike a texture level, such a surface owns its pixels in OwnMemory. Null means an unknown
// format or a bad size, and the callers turn it into D3DERR_INVALIDCALL.
FSurface* MakeSurface(FDevice& Device, UINT Width, UINT Height, D3DFORMAT Format, DWORD Usage, D3DPOOL Pool,
                      bool Lockable)
{
    const FFormatInfo* Info = FindFormatInfo(Format);
    // This limit is separate from the texture limits in the caps: where those say 4096, a surface
    // may still be 8192 wide.
    if (!Info || !Width || !Height || Width > 16384 || Height > 16384)
        return nullptr;
    auto* Made = new FSurface;
    Made->Device = &Device;
    Made->Info = Info;
    Made->Desc = {Format, D3DRTYPE_SURFACE, Usage, Pool, D3DMULTISAMPLE_NONE, 0, Width, Height};
    Made->Pitch = FormatPitch(*Info, Width);
    Made->OwnMemory.assign(FormatSurfaceBytes(*Info, Width, Height), 0);
    Made->Memory = Made->OwnMemory.data();
    Made->Lockable = Lockable;
    Device.HoldForResource();
    if (Pool == D3DPOOL_DEFAULT)
        Device.DefaultPoolCreated();
    return Made;
}

} // namespace

HRESULT FDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE, DWORD,
                                    BOOL Lockable, IDirect3DSurface9** Out, void*)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    const FFormatInfo* Info = FindFormatInfo(Format);
    if (!Info || Info->Depth || IsBlockFormat(*Info))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    FSurface* Made = MakeSurface(*this, Width, Height, Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, Lockable != 0);
    if (!Made)
        return D3DERR_INVALIDCALL;
    // Until the backend has started, the surface has its memory but the backend is not told of it
    // here.
    if (BackendStarted)
        Backend->OnSurfaceCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

HRESULT FDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE, DWORD,
                                           BOOL, IDirect3DSurface9** Out, void*)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    const FFormatInfo* Info = FindFormatInfo(Format);
    if (!Info || !Info->Depth)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    // The format alone decides whether the surface can be locked: the two lockable depth formats
    // can, while D3DFMT_D24S8, for one, cannot. The multisample and discard arguments have no
    // effect.
    FSurface* Made = MakeSurface(*this, Width, Height, Format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                 Format == D3DFMT_D16_LOCKABLE || Format == D3DFMT_D32F_LOCKABLE);
    if (!Made)
        return D3DERR_INVALIDCALL;
    if (BackendStarted)
        Backend->OnSurfaceCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

// Plain surfaces are lockable and carry no usage bits, so GetRenderTargetData refuses one as its
// source but takes one in system memory as its destination.
HRESULT FDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** Out, void*)
{
    if (!Out || Pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    const FFormatInfo* Info = FindFormatInfo(Format);
    if (!Info || Info->Depth)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    FSurface* Made = MakeSurface(*this, Width, Height, Format, 0, Pool, true);
    if (!Made)
        return D3DERR_INVALIDCALL;
    Backend->OnSurfaceCreated(*Made);
    *Out = Made;
    return D3D_OK;
}

// Copies bytes from a system-memory surface into a default-pool one, then uploads the target.
// Nothing is converted or scaled, so the formats must match and the target area takes the source's
// size, placed at TargetPoint or, when that is null, at the top left corner.
HRESULT FDevice::UpdateSurface(IDirect3DSurface9* SourceInterface, const RECT* SourceRect,
                               IDirect3DSurface9* TargetInterface, const POINT* TargetPoint)
{
    auto* Source = static_cast<FSurface*>(SourceInterface);
    auto* Target = static_cast<FSurface*>(TargetInterface);
    if (!Source || !Target || Source->Desc.Format != Target->Desc.Format || Source->Desc.Pool != D3DPOOL_SYSTEMMEM ||
        Target->Desc.Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const RECT From = SourceRect ? *SourceRect : WholeOf(*Source);
    const POINT At = TargetPoint ? *TargetPoint : POINT{};
    const RECT To{At.x, At.y, At.x + (From.right - From.left), At.y + (From.bottom - From.top)};
    // Both corners must lie on a block boundary, as a block cannot be split: with blocks of 4,
    // left 4 passes and left 6 is refused. With a block size of 1 this test cannot fail.
    const int32_t Block = Source->Info->BlockSize;
    if (!RectInside(From, Source->Desc) || !RectInside(To, Target->Desc) || ((From.left | From.top) % Block) ||
        ((To.left | To.top) % Block))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    // Pixels the backend drew are fetched first. The copy may cover just part of the target, and
    // the upload that follows works from memory, so stale bytes outside the rectangle could
    // replace what was drawn.
    if (Target->GpuNewer)
        Backend->DownloadSurface(*Target);
    Target->GpuNewer = false;
    const uint32_t Bytes = Source->Info->BlockBytes;
    // Both counts round up to whole blocks. A 10x6 rectangle with blocks of 4 and 8 bytes per
    // block copies 3 blocks, 24 bytes, in each of 2 block rows; Pitch is the distance between
    // block rows.
    const uint32_t RowBytes = uint32_t((From.right - From.left + Block - 1) / Block) * Bytes;
    for (int32_t Row = 0; Row < (From.bottom - From.top + Block - 1) / Block; ++Row)
        std::memcpy(Target->Memory + size_t(To.top / Block + Row) * Target->Pitch + size_t(To.left / Block) * Bytes,
                    Source->Memory + size_t(From.top / Block + Row) * Source->Pitch +
                        size_t(From.left / Block) * Bytes,
                    RowBytes);
    Backend->UploadSurface(*Target);
    return D3D_OK;
}

HRESULT FDevice::UpdateTexture(IDirect3DBaseTexture9* SourceInterface, IDirect3DBaseTexture9* TargetInterface)
{
    FTextureBase* Source = TextureOf(SourceInterface);
    FTextureBase* Target = TextureOf(TargetInterface);
    if (!Source || !Target || Source->Format != Target->Format || Source->Faces != Target->Faces ||
        Source->Pool != D3DPOOL_SYSTEMMEM || Target->Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // The source's levels that match the target's sizes, from the target's first.
    uint32_t Skip = 0;
    // The width picks the source level to start from, and the height must then agree. A 1024x512
    // source and a 256x128 target give Skip 2, so source level 2 goes to target level 0.
    while (Skip < Source->LevelCount && std::max(Source->Width >> Skip, 1u) > Target->Width)
        ++Skip;
    if (Skip >= Source->LevelCount || std::max(Source->Height >> Skip, 1u) != Target->Height)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    // Copying stops where either chain ends, so a source with too few levels leaves the target's
    // smallest levels as they were.
    for (uint32_t Face = 0; Face < Target->Faces; ++Face)
        for (uint32_t L = 0; L < Target->LevelCount && L + Skip < Source->LevelCount; ++L)
        {
            FSurface& From = *Source->LevelSurface(Face, L + Skip);
            FSurface& To = *Target->LevelSurface(Face, L);
            std::memcpy(To.Memory, From.Memory, FormatSurfaceBytes(*To.Info, To.Desc.Width, To.Desc.Height));
            // The level is replaced whole, so what the backend drew there needs no download;
            // clearing the flag keeps a later read from fetching it over the new contents.
            To.GpuNewer = false;
            Backend->UploadSurface(To);
        }
    return D3D_OK;
}

// Reads a render target back into system memory. Equal format and size give both surfaces the same
// layout, so a single block copy covers the rows without stepping by pitch.
HRESULT FDevice::GetRenderTargetData(IDirect3DSurface9* TargetInterface, IDirect3DSurface9* DestinationInterface)
{
    auto* Target = static_cast<FSurface*>(TargetInterface);
    auto* Destination = static_cast<FSurface*>(DestinationInterface);
    if (!Target || !Destination || !(Target->Desc.Usage & D3DUSAGE_RENDERTARGET) ||
        Destination->Desc.Pool != D3DPOOL_SYSTEMMEM || Target->Desc.Format != Destination->Desc.Format ||
        Target->Desc.Width != Destination->Desc.Width || Target->Desc.Height != Destination->Desc.Height)
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::GetRenderTargetData, {}, Target);
    // The download runs just when memory is behind. With the flag cleared, a second read uses
    // memory directly until the flag is set again.
    if (Target->GpuNewer)
        Backend->DownloadSurface(*Target);
    Target->GpuNewer = false;
    std::memcpy(Destination->Memory, Target->Memory,
                FormatSurfaceBytes(*Target->Info, Target->Desc.Width, Target->Desc.Height));
    return D3D_OK;
}

// Swap chain 0 is the one accepted, and the back buffer is what gets read. GetRenderTargetData
// takes the lock and checks the destination, which must therefore have the back buffer's size and
// format.
HRESULT FDevice::GetFrontBufferData(UINT SwapChain, IDirect3DSurface9* Destination)
{
    if (SwapChain != 0 || !BackBuffer)
        return D3DERR_INVALIDCALL;
    return GetRenderTargetData(BackBuffer, Destination);
}

// Both surfaces must be in the default pool and must differ; a null rectangle means the whole
// surface. The pixels are the backend's work, including any scaling with the filter.
HRESULT FDevice::StretchRect(IDirect3DSurface9* SourceInterface, const RECT* SourceRect,
                             IDirect3DSurface9* TargetInterface, const RECT* TargetRect, D3DTEXTUREFILTERTYPE Filter)
{
    auto* Source = static_cast<FSurface*>(SourceInterface);
    auto* Target = static_cast<FSurface*>(TargetInterface);
    if (!Source || !Target || Source == Target || Source->Desc.Pool != D3DPOOL_DEFAULT ||
        Target->Desc.Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const RECT From = SourceRect ? *SourceRect : WholeOf(*Source);
    const RECT To = TargetRect ? *TargetRect : WholeOf(*Target);
    if (!RectInside(From, Source->Desc) || !RectInside(To, Target->Desc))
        return D3DERR_INVALIDCALL;
    // One depth surface is enough to bring in the depth rules, and the equal formats they demand
    // rule out copies between depth and colour.
    const bool Depth = Source->Info->Depth || Target->Info->Depth;
    // Depth copies only whole and unscaled; colour copies only between colour formats.
    if (Depth && (Source->Desc.Format != Target->Desc.Format || !SameRectSize(From, To)))
        return D3DERR_INVALIDCALL;
    if (!Depth && (!Source->Info->Colour || !Target->Info->Colour))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::StretchRect, {uint32_t(Filter)}, Target);
    // The call is logged and reports success, but while InjectedState is not D3D_OK no pixels
    // move.
    if (InjectedState != D3D_OK)
        return D3D_OK;
    Backend->StretchRect(*Source, From, *Target, To, Filter);
    return D3D_OK;
}

// The colour is passed on as a D3DCOLOR, so fitting it to the surface's format is left to the
// backend.
HRESULT FDevice::ColorFill(IDirect3DSurface9* SurfaceInterface, const RECT* Rect, D3DCOLOR Color)
{
    auto* Surface = static_cast<FSurface*>(SurfaceInterface);
    if (!Surface || Surface->Desc.Pool != D3DPOOL_DEFAULT || !Surface->Info->Colour)
        return D3DERR_INVALIDCALL;
    const RECT Area = Rect ? *Rect : WholeOf(*Surface);
    if (!RectInside(Area, Surface->Desc))
        return D3DERR_INVALIDCALL;
    auto Lock = Enter();
    Log(ECommand::ColorFill, {Color}, Surface);
    Backend->ColorFill(*Surface, Area, Color);
    return D3D_OK;
}

} // namespace plat::d3d9
