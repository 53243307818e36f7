#pragma once
// The pass handlers that draw the scene again for heat and EMF vision: the
// thermal depth pass (1), the heat transparency pass (3) and the EMF depth
// (12) and colour (13) passes. Materials reach them through the generic
// filler; the special-vision texture modifiers and particle materials have
// no paths of their own here yet.

#include "render_d3d9/context/D3DPassHandler.h"

#include <cstdint>

class FD3DRenderContext;
class UMaterial;

// The depth coordinate of a pass in entry K: every component 0.0002 x the
// view-space depth; stage K emptied; K + 1 stages and entries.
void D3DSetDepthCoordinate(FD3DPassState& Pass, int32_t K);

class FD3DThermalDepthPassHandler final : public FD3DPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
};

class FD3DHeatTransparencyPassHandler final : public FD3DPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    float Fraction = 1.0f; // the fraction call's value
};

class FD3DEMFPassHandler final : public FD3DPassHandler
{
public:
    explicit FD3DEMFPassHandler(bool InColour) : Colour(InColour) {}
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    // The EMF parameter call of this handler (the first for 12, the second
    // for 13): whether it is enabled, the fraction and the channel.
    void SetParameters(FD3DRenderContext& Context, bool Enabled, float Fraction, uint8_t Channel);
    bool Colour;         // 13: blended colour, else 12: depth
    uint8_t Disabled = 0;
    uint8_t Channel = 0;
};

// The EMF parameter call of the handler in Slot (12 or 13).
void D3DSetEMFParameters(FD3DRenderContext& Context, int32_t Slot, bool Enabled, float Fraction, uint8_t Channel);
// The coordinate call (kind t, switch s, value x): pass 0's coordinate entry
// 3 reads source 1 for kind 1, else the camera-space position; c0 becomes
// (x, 0.7, 0.3, 0) when s is set and t is neither 1 nor 2, else (x', 0, 1, 0)
// with x' = 0 when t is not 1 and (s is set or t is not 0), else x.
void D3DSetPassCoordinate(FD3DRenderContext& Context, int32_t Kind, int32_t Switch, float Value);

void InstallVisionPassHandlers(FD3DRenderContext& Context);
