#pragma once
// The command log of a device: what the engine asked of it, call by call,
// for the current frame (Present starts a new one). The recording backend
// keeps it; tests read it through these functions.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::d3d9
{

enum class ECommand : uint8_t
{
    SetRenderState,       // state, value
    SetSamplerState,      // sampler, state, value
    SetTextureStageState, // stage, state, value
    SetTexture,           // sampler; Object = texture
    SetStreamSource,      // stream, offset, stride; Object = buffer
    SetIndices,           // Object = buffer
    SetVertexDeclaration, // Object = declaration
    SetFVF,               // fvf
    SetVertexShader,      // Object = shader
    SetPixelShader,       // Object = shader
    SetVertexShaderConstant, // kind (0 float, 1 int, 2 bool), register, count
    SetPixelShaderConstant,  // kind, register, count
    SetRenderTarget,      // index; Object = surface
    SetDepthStencilSurface, // Object = surface
    SetViewport,          // x, y, width, height
    SetScissorRect,       // left, top, right, bottom
    SetTransform,         // state
    Clear,                // flags, colour, stencil; Z in ZBits
    BeginScene,
    EndScene,
    DrawPrimitive,        // type, start vertex, count
    DrawIndexedPrimitive, // type, base vertex, min index, vertices, start index, count
    DrawPrimitiveUP,      // type, count, stride
    DrawIndexedPrimitiveUP, // type, min index, vertices, count, index format, stride
    StretchRect,          // filter; Object = target
    ColorFill,            // colour; Object = surface
    GetRenderTargetData,
    Present,
    Reset,
};

struct FCommand
{
    ECommand Kind = ECommand::Present;
    uint32_t Args[6] = {};
    const void* Object = nullptr;
    uint32_t ZBits = 0; // the float bits of Clear's depth
};

// The calls of the frame that is being drawn, and of the last presented one.
std::vector<FCommand> GetCommandLog(IDirect3DDevice9* Device);
std::vector<FCommand> GetLastFrameLog(IDirect3DDevice9* Device);
void ClearCommandLog(IDirect3DDevice9* Device);
// Number of logged calls of a kind in the current frame.
size_t CountCommands(IDirect3DDevice9* Device, ECommand Kind);
const char* CommandName(ECommand Kind);

// Device loss as a test injects it: D3DERR_DEVICELOST (lost, cannot be
// reset yet), D3DERR_DEVICENOTRESET (may be reset now) or D3D_OK.
void InjectDeviceState(IDirect3DDevice9* Device, HRESULT State);
// A recording device writes each presented back buffer to this file (".bmp"
// or ".tga" by its extension; empty: none).
void SetPresentImagePath(IDirect3DDevice9* Device, const std::string& Path);
// The surface's pixels as 32-bit colours (A8R8G8B8 order: blue lowest),
// row by row; the surface must be a colour format. Reads the GPU's copy
// back first on the OpenGL backend.
bool ReadSurfaceColours(IDirect3DSurface9* Surface, std::vector<uint32_t>& Out, uint32_t& Width,
                        uint32_t& Height);
// The backend a device was made on.
EGraphicsBackend GetDeviceBackend(IDirect3DDevice9* Device);

// Faults the layer refused and logged (at most once per kind of fault): a
// lock outside a resource, a draw past its buffers, a constant register past
// the limit. Tests read the count and the last message.
uint32_t GetRefusedCallCount();
std::string GetLastRefusedCall();

} // namespace plat::d3d9
