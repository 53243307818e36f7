#pragma once
// The post-process chain: turns the lit HDR scene into the displayed image.
// It measures the frame's luminance, adapts the exposure like an eye (with
// a flash response and a few boost frames that snap it), splits the bright
// parts into glow, corona and a persistent after-glow ("remanence"), blurs
// and streaks them, merges them and tone-maps the scene for the normal,
// night-vision and alternate views. State carried between frames lives
// here, in the adaptation and remanence history targets and in GHDRScale.

#include "engine/level/LevelPostProcess.h"
#include "platform/d3d9/D3D9.h"
#include "render_d3d9/frame/D3DScreenEffects.h"
#include "render_d3d9/frame/D3DScreenPass.h"

#include <cstdint>
#include <functional>
#include <vector>

class FD3DRenderContext;
class UMaterial;

// The level's settings and their parts, as the engine holds them.
using FD3DColorRange = FPostProcessColorRange;
using FD3DPostProcessSet = FPostProcessSet;
using FD3DPostProcessLevel = FLevelPostProcess;

// The views a colour-correction range belongs to.
enum ED3DColorRangeView : int32_t
{
    D3DRange_Normal = PostProcessRange_Normal,
    D3DRange_Night = PostProcessRange_Night,
    D3DRange_Heat = PostProcessRange_Heat,
    D3DRange_Alternate = PostProcessRange_Alternate,
    D3DRange_EMF = PostProcessRange_EMF,
    D3DRange_Count = PostProcessRange_Count
};

// An EMP hit on the viewing controller: world position, radius, hit time.
struct FD3DEMPHit
{
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    float Radius = 0.0f;
    float Time = 0.0f;
};

// What the chain reads of the viewport (its switches) and its player
// controller.
struct FD3DPostProcessView : FViewportPostProcess
{
    bool DarkCut = true; // the viewer has no pawn or a mercenary pawn
    float WarColor[4] = {};
    float FieldOfView = 90.0f;
    std::vector<FD3DEMPHit> EMPHits;
    float EMFCloudDistanceScale = 1.0f, EMFCloudAlphaBase = 0.0f, EMFInterference = 0.0f;
};

// A tracked actor of the viewer: its tracking visibility, its distance from
// the camera and the sign of its transform (mirrored actors cull the other
// way); the scene renderer draws it.
struct FD3DTrackedActor
{
    void* Actor = nullptr;
    float Visibility = 0.0f;
    float Distance = 0.0f;
    int32_t MirrorSign = 1;
};

inline constexpr uint32_t D3DViewFlag_Glow = ViewportPostProcess_Glow;
inline constexpr uint32_t D3DViewFlag_DebugTiles = ViewportPostProcess_DebugTiles;
inline constexpr uint32_t D3DViewFlag_FreezeAdaptation = ViewportPostProcess_FreezeAdaptation;

// The view kinds of the chain.
enum ED3DViewKind : int32_t
{
    D3DView_Normal = 0,
    D3DView_Night = 1,
    D3DView_Alternate = 2,
};

// The overlay effect codes, in the order they are collected.
inline constexpr int32_t D3DOverlay_SpeedBlur = 1;
inline constexpr int32_t D3DOverlay_FishEye = 2;
inline constexpr int32_t D3DOverlay_CrossEye = 4;

// Per-frame derived parameters of the tone map and the remanence.
struct FD3DToneParameters
{
    float GlowThresholdScale = 0.0f;
    float RemanenceThresholdScale = 0.0f;
    float RemanenceTime = 0.0f;
    float RemanenceRate = 0.0f;
    float RemanenceDecay = 0.0f;
    float NoiseGain = 0.0f;
    float LumWeights[3] = {0.3f, 0.59f, 0.11f};
    float MidGrey = 0.36f;
    float BlueShiftGain = 6.0f;
};

// The frame time the chain works with, from the level time now and at the
// previous chain: a step of 0, a backward jump or one up to 0.01 s counts as
// 0.01 s, and a step of 1 s or more as 1 s.
float D3DChainFrameTime(double Now, double Previous);

class FD3DPostProcess
{
public:
    explicit FD3DPostProcess(FD3DRenderContext& InContext) : Context(InContext) {}

    // Entry points by view (the width and height are not used).
    void PostProcessNormal(void* Scene);
    void PostProcessNightVision(int32_t Width, int32_t Height);
    void PostProcessAlternate(int32_t Width, int32_t Height);
    void RunPostProcessChain(int32_t Kind, void* Scene);
    void UpdateToneParameters(float Dt, int32_t Kind);
    void FinishFrame(int32_t Width, int32_t Height);
    void RequestAdaptationReset();
    void SetNightAmbientActive(bool On);
    void ForgetFrameObjects();
    // Writes how many chains ran and what the last one drew (nothing when
    // no chain ran).
    void LogFrameCounts() const;
    // Pass 0 back to the chain's plain state (no blending, no depth), committed.
    void ResetChainPass();
    // The level's noise texture for the level time, or none.
    plat::d3d9::IDirect3DBaseTexture9* NoiseTexture(FD3DSurfaceSize& Size);

    // Inputs, refreshed for every frame by the viewport's source (tests set
    // them directly). The level's materials are held for the frame only:
    // ForgetFrameObjects drops them when the frame ends.
    FD3DPostProcessLevel Level;
    FD3DPostProcessView View;
    // The scene holds the picture as it is meant to look (display units, not
    // exposure-scaled radiance): the chain runs as usual, but the step that
    // brings the scene to the final target copies it instead of tone-mapping
    // it (the night view keeps its own curve, which is its look). The render
    // context sets it for each chain it enters.
    bool SceneAsDrawn = false;
    UMaterial* NoiseMaterial = nullptr;
    UMaterial* ScanLineMaterial = nullptr;
    UMaterial* EMFCloudMaterial = nullptr;
    UMaterial* EMFSecondaryMaterial = nullptr;
    UMaterial* EMFCellMaterial = nullptr;

    // Carried between frames.
    int32_t AdaptationBoostFrames = 3;
    float FirstFrameBoost = 40.0f;
    double PreviousLevelTime = 0.0;
    FD3DToneParameters Tone;
    int32_t VisionKind = 0;     // the kind of the chain running now
    int32_t LastVisionKind = 0; // the kind of the last completed chain

    // What the last chain did, for the frame counts in the log.
    float LastFrameTime = 0.0f;
    float LastAdaptationTime = 0.0f; // the t the adaptation step was given (-1: skipped)
    float LastGlowThresholds[4] = {}; // the bright pass's glowremT
    int32_t Chains = 0;
    int32_t PassDraws = 0;
    // The frame's colour surface holds this frame's picture: FinishFrame has
    // bound it after the chain (the scene begin clears the mark).
    bool FrameFinished = false;

    // Overlays that follow the tone map (UpdateFinalTarget fills it), and
    // the final texture that goes with the final surface (none for the
    // back buffer).
    std::vector<int32_t> Overlays;
    plat::d3d9::IDirect3DTexture9* FinalTexture = nullptr;

    // The viewer's tracked actors for this frame and the scene renderer's
    // draw of one through the tracked-objects handler.
    std::vector<FD3DTrackedActor> TrackedActors;
    std::function<void(FD3DRenderContext&, void* Scene, const FD3DTrackedActor&)> DrawTrackedActor;
    int32_t TrackedDraws = 0;

    // The EMP content's lookup (by name in the loaded packages unless a
    // test installs its own) and what the last distortion drew.
    std::function<FD3DEMPContent()> FindEMPContent;
    int32_t EMPDrawnHits = 0;
    bool EMPMissLogged = false;

private:
    void EnterChain(int32_t Kind, void* Scene);
    void Downsample(int32_t Kind);
    void MeasureLuminance();
    void Adapt(int32_t Kind, float Dt, float DarkThreshold);
    void BrightPass(int32_t Kind, const FD3DPostProcessSet& Set, float Dt);
    void BlurAndStreak(int32_t Kind, const FD3DPostProcessSet& Set, float Dt);
    void Merge(const FD3DPostProcessSet& Set);
    void ToneMap(int32_t Kind, const FD3DPostProcessSet& Set, float DarkCut);

    FD3DRenderContext& Context;
    float GlowWeight = 0.0f;
};
