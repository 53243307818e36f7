#pragma once
// The post-process settings a level gives its views and the switches a
// viewport sets for its own frames. The renderer reads both at the start of
// every frame of the viewport; the engine only holds them.

#include <cstdint>

// A colour-correction range (bytes, /255).
struct FPostProcessColorRange
{
    uint8_t InLow = 0, OutLow = 0, InHigh = 255, OutHigh = 255;
};

// One of the level's two post-process sets (normal, night vision).
struct FPostProcessSet
{
    float GlowThreshold = 1.0f;
    float RemanenceThreshold = 1.0f;
    float CoronaThreshold = 1.0f;
    float CoronaLimit = 1.0f;
    float GlowWeight = 1.0f;
    float TinyGlowGain = 1.0f;
    float CoronaWeight = 1.0f;
    float FlashBlendGlow = 1.0f;
    float FlashBlendRem = 1.0f;
    float FlashBlendRemTime = 1.0f;
    float FlashBlendDecay = 1.0f;
    float FlashBlendNoise = 1.0f;
    uint8_t NoiseAmount = 0;
    float CoronaDecay = 0.5f;
    uint8_t NoiseSwitch = 0; // film noise in the tone map
    // Depth of field.
    float FocusNear = 0.0f, FocusFar = 10000.0f;
    uint8_t FarBlurStrength = 0, PeripheralBlur = 0;
};

// The views a colour-correction range belongs to.
enum EPostProcessRangeView : int32_t
{
    PostProcessRange_Normal,
    PostProcessRange_Night,
    PostProcessRange_Heat,
    PostProcessRange_Alternate,
    PostProcessRange_EMF,
    PostProcessRange_Count
};

// The level's settings: the two sets, then the shared fields.
struct FLevelPostProcess
{
    FPostProcessSet Sets[2]; // 0 normal, 1 night vision
    uint8_t BlueShiftColor[3] = {}; // b, g, r
    float BlueShiftIntensity = 0.0f;
    float BlueShiftWhite = 1.0f, BlueShiftBlack = 0.0f;
    float AdaptationTime = 1.0f;
    float DarkThreshold = 0.0f;
    float DarkeningSpeed = 0.0f;
    FPostProcessColorRange Ranges[PostProcessRange_Count];
    uint8_t NightColorWeight[3] = {}; // b, g, r
    float NightColorIntensity = 0.0f;
    uint8_t NightEffectWeight[3] = {};
    float NightEffectIntensity = 0.0f;
};

// Bits of FViewportPostProcess::Flags.
inline constexpr uint32_t ViewportPostProcess_Glow = 1;              // glow and film noise
inline constexpr uint32_t ViewportPostProcess_DebugTiles = 2;        // the chain's targets drawn as tiles
inline constexpr uint32_t ViewportPostProcess_FreezeAdaptation = 8;  // the exposure holds still

// What a viewport asks of the chain for its frames.
struct FViewportPostProcess
{
    uint8_t PostProcessSwitch = 1; // 0: the HDR scene is copied unchanged
    uint8_t HistoryReset = 0;      // the vision screens drop their after-images and clear it
    uint32_t Flags = ViewportPostProcess_Glow;
    int32_t ForcedAdaptation = 0; // 1..3 force an exposure preset
    float FishEyeAmount = 0.0f;
    float SpeedBlurAmount = 0.0f;
    float CrossEyeAmount = 0.0f;
};
