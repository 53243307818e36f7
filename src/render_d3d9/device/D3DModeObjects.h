#pragma once
// Everything a mode set creates on the device, in creation order: the render
// targets with their level-0 surfaces, the lone surfaces, the shadow maps,
// the fixed vertex buffers, the vertex declarations and the generated
// shaders. A failed creation leaves its slot null; users test for it.

#include "platform/d3d9/D3D9.h"
#include "render_d3d9/shaders/FixedShaders.h"
#include "render_d3d9/shaders/LightBeamShaders.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"
#include "render_d3d9/shaders/ShadowProjectors.h"

#include <cstdint>

enum ED3DTarget : int32_t
{
    D3DTarget_SceneHDR,
    D3DTarget_GBuffer0, // also FinalTargetA
    D3DTarget_GBuffer1, // also FinalTargetB
    D3DTarget_GBuffer2,
    D3DTarget_HalfColor,
    D3DTarget_HalfDepth, // DF24 depth texture, or an R32F target beside a D24X8 surface
    D3DTarget_SceneColor2,
    D3DTarget_QuarterA,
    D3DTarget_QuarterB,
    D3DTarget_AfterImageA,
    D3DTarget_AfterImageB,
    D3DTarget_Eighth,
    D3DTarget_Glow,
    D3DTarget_GlowTemp,
    D3DTarget_Remanence,
    D3DTarget_RemanenceHistory,
    D3DTarget_CoronaA,
    D3DTarget_CoronaC,
    D3DTarget_CoronaB,
    D3DTarget_CoronaD,
    D3DTarget_LumReduce,
    D3DTarget_TinyGlowA,
    D3DTarget_TinyGlowB,
    D3DTarget_LumAverage,
    D3DTarget_AdaptedLum,
    D3DTarget_PrevAdaptedLum,
    D3DTarget_Exposure,
    // What the normal and albedo targets held when the screen-textured pass
    // began: it draws into those targets and reads what lies under each
    // pixel from these, never from a texture it is drawing into.
    D3DTarget_GBufferCopy0,
    D3DTarget_GBufferCopy1,
    D3DTarget_Count
};
// The field name of each target ("SceneHDRTarget", ...).
extern const char* const D3DTargetNames[D3DTarget_Count];

enum ED3DSurface : int32_t
{
    D3DSurface_FrameColor, // render target 0 of every frame (not owned)
    D3DSurface_BackBuffer, // the device's back buffer
    D3DSurface_MainDepth,
    D3DSurface_HalfDepth, // only without DF24
    D3DSurface_SceneDepth16,
    D3DSurface_ShadowPass,
    D3DSurface_Count
};

enum ED3DFixedBuffer : int32_t
{
    D3DBuffer_ConeFan,
    D3DBuffer_RingStrip,
    D3DBuffer_LuminanceStream4,
    D3DBuffer_LuminanceStream1,
    D3DBuffer_ScreenQuad,
    D3DBuffer_EighthScreenQuad,
    D3DBuffer_Count
};

enum ED3DDeclaration : int32_t
{
    D3DDecl_Position,
    D3DDecl_ScreenPosition,
    D3DDecl_ScreenColorTex,
    D3DDecl_ScreenColorTex2,
    D3DDecl_ScreenTex,
    D3DDecl_ScreenTex2,
    D3DDecl_ScreenTex3,
    D3DDecl_PositionLum,
    D3DDecl_Position4Tex,
    D3DDecl_Position4TexLum4,
    D3DDecl_PositionNormalLum,
    D3DDecl_Count
};

inline constexpr int32_t D3DShadowSetA = 12;
inline constexpr int32_t D3DShadowSetB = 10;
inline constexpr int32_t D3DRingSegments = 36;

struct FD3DModeObjects
{
    plat::d3d9::IDirect3DTexture9* Textures[D3DTarget_Count] = {};
    plat::d3d9::IDirect3DSurface9* TextureSurfaces[D3DTarget_Count] = {};
    plat::d3d9::IDirect3DSurface9* Surfaces[D3DSurface_Count] = {};
    plat::d3d9::IDirect3DTexture9* ShadowMapSetA[D3DShadowSetA] = {};
    plat::d3d9::IDirect3DTexture9* ShadowMapSetB[D3DShadowSetB] = {};
    plat::d3d9::IDirect3DVertexBuffer9* Buffers[D3DBuffer_Count] = {};
    plat::d3d9::IDirect3DVertexDeclaration9* Declarations[D3DDecl_Count] = {};
    plat::d3d9::IDirect3DPixelShader9* LumIterationShader = nullptr;
    plat::d3d9::IDirect3DPixelShader9* LumFinalShader = nullptr;
    FD3DShadowProjectors ShadowProjectors;
    FD3DFixedShaders Shaders;
    FD3DGeneratedFixedShaders GeneratedFixed; // the three-target pass's deferred shaders of fixed content
    FD3DLightBeamShader LightBeamShaders[2]; // without, with side and floor effects

    plat::d3d9::IDirect3DTexture9* FinalTargetA() const { return Textures[D3DTarget_GBuffer0]; }
    plat::d3d9::IDirect3DTexture9* FinalTargetB() const { return Textures[D3DTarget_GBuffer1]; }
};

// Fixed vertex buffer contents (what the mode set writes), for the width
// and height of the back buffer.
void FillConeFan(float* Out);                                     // 362 x 3 floats
void FillRingStrip(float* Out);                                   // 74 x 3 floats
void FillScreenQuad(float* Out, uint32_t Width, uint32_t Height); // 4 x 6 floats
