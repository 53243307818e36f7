#pragma once
// The screen passes around the post-process chain: the choice of the final
// target, the overlay effects (speed blur, fish-eye, cross-eye) that follow
// the tone map, the depth of field over the HDR scene, the tracked-actor
// highlights, the debug tiles and the EMP ripples.

#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <vector>

class FD3DRenderContext;
class UCurve;
class UMaterial;

// The content the EMP ripples are shaped by: the six curves of a hit (size,
// animated-texture weight, distortion curve, blend, noise, opacity), the six
// distortion curves (one ring per segment) and the animated texture. Looked
// up by name for each frame with hits; what is missing stays null.
inline constexpr int32_t D3DEMPDistortionCurves = 6;
struct FD3DEMPContent
{
    UCurve* Bullet[6] = {};
    UCurve* Distortion[D3DEMPDistortionCurves] = {};
    UMaterial* Animated = nullptr;
};
// A hit's curve values at its age.
struct FD3DEMPHitCurves
{
    float Size = 0.0f, Movie = 0.0f, Blend = 0.0f, Noise = 0.0f, Effect = 0.0f;
    int32_t Curve = 0;
};
// False when the hit must be skipped: a curve it needs or (mode 1) the
// animated texture is missing, or its distortion curve is not one of the six.
bool D3DEvaluateEMPHit(const FD3DEMPContent& Content, float Age, int32_t Mode, FD3DEMPHitCurves& Out);

// Fills the overlay list from the viewport and picks the final surface:
// with letterboxing or anti-aliasing the G-buffer colour target that the
// last overlay writes, else the back buffer.
void D3DUpdateFinalTarget(FD3DRenderContext& Context, std::vector<int32_t>& Overlays);
// Runs the overlays in list order, ping-ponging between the two final targets.
void D3DApplyOverlays(FD3DRenderContext& Context, const std::vector<int32_t>& Overlays, float Time);
// The blurred quarter scene blended over the scene surface by depth.
void D3DDepthOfFieldPass(FD3DRenderContext& Context, int32_t Kind, plat::d3d9::IDirect3DSurface9* Scene);
// The highlights of the viewer's tracked actors (normal view).
void D3DDrawTrackedActors(FD3DRenderContext& Context, void* Scene, int32_t Width, int32_t Height);
void D3DDrawDebugTiles(FD3DRenderContext& Context);
// The scale a tracked actor at a distance is drawn at: 1 at the camera,
// down to 0.4.
float D3DTrackerScale(float Distance);
// The EMP hits of the viewer over an image (mode 1: the HDR scene of the
// chain, with the animated texture; 0: a vision image, without it).
void D3DApplyEMPDistortion(FD3DRenderContext& Context, int32_t Mode, plat::d3d9::IDirect3DTexture9* Scene,
                           plat::d3d9::IDirect3DSurface9* Surface);
