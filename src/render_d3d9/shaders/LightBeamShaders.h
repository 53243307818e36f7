#pragma once
// The light beam's vertex shader, generated for the device's exposure path
// (a vertex texture, or stream 1 on adapters that render to vertex buffers)
// and with or without the side and floor effect textures; and the compile
// helper that retries with the opposite flow-control preference.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

// Compiles the whole text with no macros or includes. On failure a flag word
// that prefers flow control is tried once more avoiding it, and the other way
// round; any other flags fail at once. Empty: no code.
std::vector<plat::d3d9::DWORD> CompileShaderText(plat::d3d9::DWORD Flags, const char* Profile, const std::string& Text,
                                                 const char* Entry);

// The beam vertex shader's text (entry "vs_main").
std::string GenerateLightBeamVertexShader(bool SideAndFloor, bool RenderToVertexBuffer);

// One of the device's two beam vertex shaders (index 0 without, 1 with side
// and floor effects), created on first use and kept until released.
class FD3DLightBeamShader
{
public:
    FD3DLightBeamShader() = default;
    FD3DLightBeamShader(plat::d3d9::IDirect3DDevice9* InOwner, int32_t InIndex, bool InRenderToVertexBuffer)
        : Owner(InOwner), Index(InIndex), RenderToVertexBuffer(InRenderToVertexBuffer)
    {
    }
    FD3DLightBeamShader(const FD3DLightBeamShader&) = delete;
    FD3DLightBeamShader& operator=(const FD3DLightBeamShader&) = delete;
    FD3DLightBeamShader(FD3DLightBeamShader&& Other) noexcept { *this = std::move(Other); }
    FD3DLightBeamShader& operator=(FD3DLightBeamShader&& Other) noexcept;
    ~FD3DLightBeamShader() { Release(); }

    // The shader, compiled and created now when it does not exist yet; null
    // when that fails (logged once).
    plat::d3d9::IDirect3DVertexShader9* Get();
    bool Exists() const { return Shader != nullptr; }
    bool HasOwner() const { return Owner != nullptr; }
    void Release();

private:
    plat::d3d9::IDirect3DDevice9* Owner = nullptr;
    int32_t Index = 0;
    bool RenderToVertexBuffer = false;
    bool Failed = false;
    plat::d3d9::IDirect3DVertexShader9* Shader = nullptr;
};
