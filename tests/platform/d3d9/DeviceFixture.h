#pragma once
// A device of a named backend with a back buffer of a given size, and small
// helpers to draw and read pixels, for the tests of the Direct3D layer.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/CommandLog.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

namespace d3dtest
{

using namespace plat::d3d9;

struct FDeviceHandle
{
    IDirect3D9* Direct3D = nullptr;
    IDirect3DDevice9* Device = nullptr;
    explicit operator bool() const { return Device != nullptr; }
    IDirect3DDevice9* operator->() const { return Device; }
    FDeviceHandle() = default;
    FDeviceHandle(const FDeviceHandle&) = delete;
    FDeviceHandle& operator=(const FDeviceHandle&) = delete;
    FDeviceHandle(FDeviceHandle&& Other) noexcept : Direct3D(Other.Direct3D), Device(Other.Device)
    {
        Other.Direct3D = nullptr;
        Other.Device = nullptr;
    }
    ~FDeviceHandle()
    {
        if (Device)
            Device->Release();
        if (Direct3D)
            Direct3D->Release();
    }
};

// The backend stays chosen for the process only during the call.
inline FDeviceHandle MakeDevice(EGraphicsBackend Backend, uint32_t Width, uint32_t Height, bool Depth = false)
{
    FDeviceHandle Made;
    const EGraphicsBackend Before = GetGraphicsBackend();
    SetGraphicsBackend(Backend);
    Made.Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    SetGraphicsBackend(Before);
    if (!Made.Direct3D)
        return Made;
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = Width;
    Parameters.BackBufferHeight = Height;
    Parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    Parameters.BackBufferCount = 1;
    Parameters.Windowed = 1;
    Parameters.EnableAutoDepthStencil = Depth ? 1 : 0;
    Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    Parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    Made.Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &Parameters,
                                &Made.Device);
    return Made;
}

inline std::vector<uint32_t> BackBufferPixels(IDirect3DDevice9* Device, uint32_t* Width = nullptr)
{
    IDirect3DSurface9* Back = nullptr;
    Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back);
    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    ReadSurfaceColours(Back, Pixels, W, H);
    Back->Release();
    if (Width)
        *Width = W;
    return Pixels;
}

// A vertex with a transformed position and a colour.
struct FScreenVertex
{
    float X, Y, Z, Rhw;
    uint32_t Colour;
};
inline constexpr DWORD ScreenVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

} // namespace d3dtest
