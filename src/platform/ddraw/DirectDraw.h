#pragma once
// DirectDraw 7, as far as the renderer uses it: the video-memory query. The
// amounts come from the adapter profile of the Direct3D layer (on OpenGL,
// what the driver reports, else the profile's default).

#include "platform/d3d9/D3D9Types.h"

#include <cstdint>

namespace plat::ddraw
{

using d3d9::DWORD;
using d3d9::GUID;
using d3d9::HRESULT;

inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_INVALIDPARAMS = int32_t(0x80070057u);
inline constexpr HRESULT DDERR_NODIRECTDRAWHW = int32_t(0x88760000u | 523);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);

inline constexpr DWORD DDSCAPS_TEXTURE = 0x00001000;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
inline constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
inline constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x20000000;

struct DDSCAPS2
{
    DWORD dwCaps = 0;
    DWORD dwCaps2 = 0;
    DWORD dwCaps3 = 0;
    DWORD dwCaps4 = 0;
};

// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr GUID IID_IDirectDraw7{0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

class IDirectDraw7
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Total and free bytes of the memory the caps name; either out pointer may be null.
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* Caps, DWORD* Total, DWORD* Free) = 0;

protected:
    virtual ~IDirectDraw7() = default;
};

// Only IID_IDirectDraw7 is offered; a driver GUID other than null is refused.
HRESULT DirectDrawCreateEx(const GUID* Driver, void** Out, const GUID& Interface, void* Outer);

} // namespace plat::ddraw
