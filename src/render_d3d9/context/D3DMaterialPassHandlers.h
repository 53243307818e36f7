#pragma once
// The pass handlers ordinary geometry is drawn through: lit materials (0 and
// its opaque form 17), the depth-only pass (4), the shadow depth passes (6
// and the paraboloid 7), the three-target material pass of the deferred
// frame (5), basic modern materials over the frame's targets (14) and
// blended (15), and emissive materials (18).

#include "render_d3d9/context/D3DPassHandler.h"

class FD3DRenderContext;
struct FProjectorDrawState;

class FD3DLitMaterialPassHandler : public FD3DLitPassHandler
{
public:
    explicit FD3DLitMaterialPassHandler(bool InOpaque) : Opaque(InOpaque) {}
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;

private:
    bool Opaque; // 17: blending and alpha testing forced off
};

class FD3DEmissivePassHandler : public FD3DLitPassHandler
{
public:
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
};

class FD3DDepthOnlyPassHandler : public FD3DPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
};

class FD3DShadowDepthPassHandler : public FD3DDepthOnlyPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    // Colour is written to the shadow map unless depth textures hold it.
    static bool WritesColor(FD3DRenderContext& Context);
};

class FD3DParaboloidDepthPassHandler : public FD3DDepthOnlyPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void PreparePass(FD3DRenderContext& Context) override;
};

class FD3DThreeTargetPassHandler : public FD3DLitPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void ResetLights(FD3DRenderContext& Context, int32_t Enabled, int32_t UseDefault, int32_t Ignored,
                     int32_t Value) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    plat::d3d9::IDirect3DPixelShader9* GetFallbackPixelShader(FD3DRenderContext& Context) override;

    float EmissiveValue = 0.0f; // the last c12.x

private:
    // A projector's image, masked by its base material, into the G-buffer.
    void FillThreeTargetProjector(FD3DRenderContext& Context, FD3DPassState& Pass,
                                  const FProjectorDrawState& Projector);
};

class FD3DBasicOverTargetsPassHandler : public FD3DLitPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    void PreparePass(FD3DRenderContext& Context) override;

private:
    // Copies the normal and albedo targets into the textures the shaders
    // read what lies under a pixel from.
    void CopyTargets(FD3DRenderContext& Context);
    bool DrawnSinceCopy = false; // the copies no longer hold what the targets hold
};

class FD3DBlendedBasicPassHandler : public FD3DLitPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
};

// Puts the material handlers into their slots of the context.
void InstallMaterialPassHandlers(FD3DRenderContext& Context);
