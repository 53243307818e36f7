#pragma once
// The heat and EMF vision screens that end a frame of render modes 36 and 38.

#include "platform/d3d9/D3D9.h"
#include "render_d3d9/device/D3DModeObjects.h"
#include "render_d3d9/frame/D3DScreenPass.h"

#include <cstdint>

class FD3DRenderContext;
class UObject;

// The Gaussian tap weights 1..7 of a blur strength (taps under 0.025 count
// nothing) and the factor that normalises their sum with the centre tap.
void D3DGaussianWeights(float Strength, float (&Weights)[7], float& Norm);
// A vision frame's time step: at least Floor, at most 1.
float D3DVisionFrameTime(double Now, double Previous, float Floor);

class FD3DVisionScreens
{
public:
    explicit FD3DVisionScreens(FD3DRenderContext& InContext) : Context(InContext) {}

    // The palette is the heat palette material (EMF vision does not use it).
    void RenderHeatVision(int32_t Width, int32_t Height, UObject* Palette);
    void RenderEMFVision(int32_t Width, int32_t Height, UObject* Palette);
    // Two-pass separable blur: SourceA into TargetA across, SourceB into TargetB down.
    void GaussianBlur(ED3DTarget TargetA, ED3DTarget SourceA, ED3DTarget TargetB, ED3DTarget SourceB, float Strength);
    void FadeRemanenceLayer();

    int32_t Draws = 0;          // draws of the last screen
    int32_t HistoryClears = 0;  // times the after-image history was cleared
    float LastEMFFrameTime = 0.0f;

private:
    bool Begin(int32_t Kind);
    void AfterImage(bool First, int32_t Shader, const float (&Weights)[4]);
    plat::d3d9::IDirect3DSurface9* CompositeTarget();
    void NoiseCoordinates(const FD3DSurfaceSize& Noise);
    void End(int32_t LastSampler);

    FD3DRenderContext& Context;
    double FadeLevelTime = 0.0;
    double EMFLevelTime = 0.0;
    float NoiseCorners[8] = {};
};
