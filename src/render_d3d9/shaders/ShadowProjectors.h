#pragma once
// The shadow projector pixel shaders: a projected texture (and effect, side
// and floor textures, any of which may be a YUV movie frame) through a
// shadow map onto the scene, compiled from text at every mode set in every
// combination of YUV inputs. Two families exist: one that compares the depth
// in the shadow map's red channel itself, one for hardware shadow maps whose
// sampling returns the test's result.

#include "platform/d3d9/D3D9.h"

#include <cstdint>

struct FD3DShadowProjectors
{
    // Indexed by 2 * ProjectedIsYuv + EffectIsYuv.
    plat::d3d9::IDirect3DPixelShader9* BasicProj[4] = {};
    plat::d3d9::IDirect3DPixelShader9* BasicOrtho[4] = {};
    // Indexed by 8 * ProjectedIsYuv + 4 * EffectIsYuv + 2 * SideIsYuv + FloorIsYuv.
    plat::d3d9::IDirect3DPixelShader9* CompleteProj[16] = {};
    plat::d3d9::IDirect3DPixelShader9* CompleteOrtho[16] = {};

    // Compiles every table; a combination that fails stays null.
    void Compile(plat::d3d9::IDirect3DDevice9* Device, bool HardwareShadowMaps);
    void Release();
};

// The texts the include handler serves ("basic.h", "complete.h"); null for
// any other name.
const char* ProjectorIncludeText(const char* FileName);
// The projector shader text of a family and kind.
const char* ProjectorShaderText(bool HardwareShadowMaps, bool Complete);
