/*
 * Declares the reference-counted root object through which a caller inspects the display adapter
 * and then creates devices on it. The constructor stores a backend kind and an adapter profile,
 * and the object owns its copy of both. The reference count is atomic, while the other two fields
 * have no lock of their own.
 */
#pragma once
// The Direct3D object: one adapter described by the adapter profile, and the
// devices made on it with the process's backend.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/D3D9.h"

#include <atomic>

namespace plat::d3d9
{

class FDirect3D final : public IDirect3D9
{
public:
    FDirect3D(EGraphicsBackend InKind, FAdapterProfile InProfile) : Kind(InKind), Profile(std::move(InProfile)) {}

    HRESULT QueryInterface(REFIID Id, void** Out) override;
    // Returns the result of the atomic increment itself, so racing callers each get their own
    // count.
    uint32_t AddRef() override { return ++Refs; }
    uint32_t Release() override;
    // With a count of one, 0 is the only valid adapter index under the Direct3D 9 convention.
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* Out) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* Out) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* Out) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL Windowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE ResourceType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSample, DWORD* Qualities) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE Type, D3DFORMAT Source, D3DFORMAT Target) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE Type, D3DCAPS9* Out) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE Type, HWND FocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* Parameters, IDirect3DDevice9** Out) override;

    // The reference points into this object, so it must not outlive the caller's hold on it.
    const FAdapterProfile& GetProfile() const { return Profile; }

private:
    // Starts at 1 because the creator already holds a reference, which it gives back with Release
    // and no prior AddRef.
    std::atomic<uint32_t> Refs{1};
    EGraphicsBackend Kind;
    FAdapterProfile Profile;
};

} // namespace plat::d3d9
