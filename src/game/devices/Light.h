#pragma once
// The controllable light: its brightness follows a small state machine (on,
// off, hacked, sticked, destroyed), each reached through a transition state
// that plays a brightness curve for the curve's length. Messages drive it
// (0 on, 1 off, 2 hack, 3 back on, 4 stick, 5 destroy); every machine hears
// them itself.

#include "engine/actor/ActorModules.h"
#include "game/devices/Device.h"

// LightCurveFlags / ColorCurveFlags.
inline constexpr int32_t LCF_UseCurves = 0x1;
inline constexpr int32_t LCF_UseFixedLevel = 0x2;
inline constexpr int32_t CCF_UseColorCurves = 0x1;

class ALight : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ALight, AInterestPoint, u"Light")

public:
    ALight() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    // No script tick: the light's update runs instead.
    void TickScriptAndTimers(float DeltaSeconds) override;

    // The light as the level made it, and the ON level.
    void RestoreInitialLight();
    void ResetLight();
    // Curve (may be none) and nominal percent of a state; a transition also
    // takes the curve's length as its duration.
    void ApplyLevel(UObject* Curve, float Percent, bool bTransition);
    // The per-tick update: colour curves, then the brightness of the fixed
    // level or the current curve.
    void UpdateLight(float DeltaSeconds);

    int32_t iOutputEventCount = 0;
    int32_t LightCurveFlags = 0;
    UObject* m_CurveTransitionToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveTransitionToOff = nullptr;
    UObject* m_CurveTransitionToSticked = nullptr;
    UObject* m_CurveSticked = nullptr;
    UObject* m_CurveTransitionToHacked = nullptr;
    UObject* m_CurveHackedEnd = nullptr;
    UObject* m_CurveTransitionToDestroyed = nullptr;
    int32_t ColorCurveFlags = 0;
    UObject* m_CurveColorByte2 = nullptr;
    UObject* m_CurveColorByte1 = nullptr;
    UObject* m_CurveColorByte0 = nullptr;
    float fColorCurveStartTime = 0.0f;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FName> aInputEvents2;
    TArray<FName> aInputEvents3;
    TArray<FName> aInputEvents4;
    TArray<FName> aInputEvents5;
    float fFixedLevel = 0.0f;
    FLightModule InitialLight;
    bool bInitialLightSaved = false;
    UObject* m_CurrentCurve = nullptr;
    float fCurvePosition = 0.0f;
    float fBaseBrightness = 0.0f;
    float fLevelPercent = 0.0f;
    int32_t iLightMode = 0;
};

// The length of a curve (last point's time minus the first's, at least 0.1 s;
// 0.1 s without one).
float LightCurveLength(UObject* Curve);

const FNativeFunctionRow* GetLightNativeRows(int32_t& Count);
