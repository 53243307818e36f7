#pragma once
// Shadow maps of the shadow-casting lights (kinds 3, 4 and 6): each frame
// the light's shadow view is computed (its eye, matrices, volume and the used
// part of the shadow texture); the pass sequence then renders the depth of
// the lights that are drawn through a shadow view in render mode 35. After
// one full render a light keeps per face what it saw (leaves, BSP nodes,
// static meshes, casters, zones) and later frames draw only those: a light
// that still owns its shadow map slot redraws only what moves over the
// stored static shadow; one that lost its slot takes it over and stores the
// static part again.

#include <cstdint>

class FShadowLightInfo;
class FShadowSceneNode;
struct FWorldRenderState;

// The shadow view of a gathered shadow-casting light for this frame.
void ComputeShadowMatrices(FShadowLightInfo& Light);

// Renders one face of a light's shadow map (face 1: the second face of a
// two-sided light) and answers the shadow view it built.
FShadowSceneNode* RenderShadowMap(FWorldRenderState& State, FShadowLightInfo& Light, int32_t Face);

// The shadow map step of the normal pass sequence: every light of
// VisibleShadowLights that is drawn, or that still has to fill its lists.
void RenderShadowMaps(FWorldRenderState& State);

// Installs ComputeShadowMatrices, RenderShadowMaps and the list capture of
// the full shadow render as the world render's hooks (once; undone by the
// uninstall).
void InstallShadowMapHooks();
void UninstallShadowMapHooks();
