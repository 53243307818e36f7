#pragma once
// The pass handlers that draw the scene again for light beams and the screen
// and vision effects: the light beam (8), the heat sources of heat vision
// (2), the stealth blend (9), the projected copy of the scene (10) and the
// tracked-object highlight (16), and the edge anti-aliasing (19).

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "render_d3d9/context/D3DPassHandler.h"

#include <cstdint>
#include <vector>

class FD3DRenderContext;
class UMaterial;

// What a beam reads of its light: the beam settings' textures (each
// evaluated at the level time; none takes the level's default texture) with
// their modifiers' matrices, the light's colour and beam shape, its
// projections and its shadow depth texture.
struct FD3DBeamLight
{
    UMaterial* Projected = nullptr;
    UMaterial* Effect = nullptr;
    UMaterial* Side = nullptr;
    UMaterial* Floor = nullptr;
    FMatrix EffectTransform = IdentityMatrix;
    FMatrix SideTransform = IdentityMatrix;
    FMatrix FloorTransform = IdentityMatrix;
    bool SideAndFloor = false;
    bool Orthographic = false;
    int32_t ShadowDepthIndex = -1; // in the device's first shadow-map set; -1 none
    FMatrix TextureProjection = IdentityMatrix;
    FMatrix ShadowProjection = IdentityMatrix;
    float Fade = 1.0f;
    uint8_t Color[3] = {255, 255, 255}; // r, g, b
    float Brightness = 1.0f;
    uint8_t Intensity = 255;
    float Length = 1.0f;
    float NearRatio = 0.1f;
    float FarWidths[2] = {1.0f, 1.0f};
    float VisibleFraction = 1.0f;
};

// c44 of a beam: (g J, 2 L h / g', 2 M h / g', g') with the visible fraction
// g, near ratio h, length J and far widths L and M.
void D3DBeamShape(const FD3DBeamLight& Beam, float Out[4]);

class FD3DLightBeamPassHandler final : public FD3DPassHandler
{
public:
    void SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix) override;
    void UploadTransform(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void Begin(FD3DRenderContext& Context) override;
    void End(FD3DRenderContext& Context) override;
    void PreparePass(FD3DRenderContext& Context) override;

    FVector CameraPosition{0.0f, 0.0f, 0.0f};
    FD3DBeamLight Beam;
    int32_t Beams = 0; // beam passes built
};

// A heat-emitting light: its world position, radius and heat value.
struct FD3DHeatSource
{
    FVector Position{0.0f, 0.0f, 0.0f};
    float Radius = 1.0f;
    float Heat = 1.0f;
};

class FD3DHeatSourcePassHandler final : public FD3DPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    // Fills a pass per light, at most eight.
    void SetHeatSources(FD3DRenderContext& Context, const std::vector<FD3DHeatSource>& Lights);
    UMaterial* Falloff = nullptr; // the level's heat falloff material, for the frame
};

class FD3DStealthBlendPassHandler final : public FD3DPassHandler
{
public:
    void SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix) override;
    void UploadTransform(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext&, UMaterial*) override {}
    void Begin(FD3DRenderContext& Context) override;
    void End(FD3DRenderContext& Context) override;
    void PreparePass(FD3DRenderContext& Context) override;
    // The stealth call: alpha byte, and the fade by the distance of two points.
    void SetStealth(FD3DRenderContext& Context, uint8_t Alpha, const FVector& A, const FVector& B);
    float Alpha = 0.0f;
    float DistanceFade = 0.0f;
};

class FD3DProjectedCopyPassHandler final : public FD3DPassHandler
{
public:
    void SetMaterial(FD3DRenderContext&, UMaterial*) override {}
    void Begin(FD3DRenderContext& Context) override;
    void End(FD3DRenderContext& Context) override;
};

class FD3DTrackedObjectPassHandler final : public FD3DLitPassHandler
{
public:
    void SetMaterial(FD3DRenderContext&, UMaterial*) override {}
    void Begin(FD3DRenderContext& Context) override;
    void End(FD3DRenderContext& Context) override;
    void PreparePass(FD3DRenderContext& Context) override;
};

// Edge anti-aliasing (19): edges of the final image are found by their
// luminance and marked in the stencil; the scene is then drawn as wireframe
// into the marked pixels' alpha, and the marked pixels are smoothed and
// blurred through the spare final target.
class FD3DEdgeAntiAliasingPassHandler final : public FD3DLitPassHandler
{
public:
    void Begin(FD3DRenderContext& Context) override;
    void SetMaterial(FD3DRenderContext& Context, UMaterial* Material) override;
    void End(FD3DRenderContext& Context) override;
    int32_t SavedDepthFunc = 1;
    int32_t Quads = 0; // full-screen quads drawn
};

// The render context's parameter calls of handlers 8, 3 and 9 (the alpha
// byte given as a float, clamped to 0..255).
void D3DSetBeamCamera(FD3DRenderContext& Context, const FVector& Location);
void D3DSetHeatFraction(FD3DRenderContext& Context, float Fraction);
void D3DSetStealth(FD3DRenderContext& Context, float Alpha, const FVector& A, const FVector& B);

// Puts these handlers into their slots of the context.
void InstallScreenPassHandlers(FD3DRenderContext& Context);
