#pragma once
// A modern material's link to its shader class object: the device builds it
// the first time the material is drawn, keeps the material's textures and
// the vertex shader found for it, and applies it to a pass before a draw.

#include "render_d3d9/context/D3DPassHandler.h"
#include "render_d3d9/shaders/GeneratedVertexShaders.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <vector>

class FD3DRenderContext;
class UMaterial;
class UModernMaterial;

struct FD3DMaterialShaderInstance
{
    UModernMaterial* Material = nullptr;
    std::vector<UMaterial*> Textures; // slot order, entries may be null
    plat::d3d9::IDirect3DVertexShader9* VertexShader = nullptr;
    FD3DVertexLayoutPresence Layout{};
    FD3DMaterialShader* ShaderClass = nullptr;
};

// The material's instance (kept in its device record), or none.
FD3DMaterialShaderInstance* MaterialShaderInstanceOf(UModernMaterial& Material);
// Derives the material's shape, finds or creates its class object (compiled)
// and stores a new instance in the material. Without a device, or for a
// material without a class, the material keeps what it had.
FD3DMaterialShaderInstance* BuildMaterialShaderInstance(UModernMaterial& Material,
                                                        plat::d3d9::IDirect3DDevice9* Device, int32_t MaxStages = 6);
// Every instance forgets the vertex shader it kept (the device's shaders
// were released); the next ApplyMaterialShader asks again.
void ForgetInstanceVertexShaders();
// Deletes the material's instance and clears its device record.
void FreeMaterialShaderInstance(UModernMaterial& Material);
// A changed material: frees its instance, then builds a new one (none when
// its new shape has no class).
FD3DMaterialShaderInstance* RebuildMaterialShaderInstance(UModernMaterial& Material,
                                                          plat::d3d9::IDirect3DDevice9* Device, int32_t MaxStages = 6);

// Puts the instance's pixel shader (deferred or forward), textures,
// coordinate entries, constants, two-sided and eye-vector switches and its
// vertex shader into Pass. The vertex shader is found on first use.
void ApplyMaterialShader(bool Deferred, FD3DMaterialShaderInstance& Instance, FD3DRenderContext& Context,
                         FD3DPassState& Pass);
