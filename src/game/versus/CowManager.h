#pragma once
// The screen tint manager: colours the local player's screen as the match
// goes. Effects (a colour with a weight) stack and mix with the level's own
// colour; a forced colour hides them all; fades glide between colours and
// flashes blend a colour in and out. The low-health tint, the hurt and heal
// flashes, the objective tints and the file effects follow the game. One per
// level (the replication info's ColorOfWarManager); every machine with a
// local player runs it. Every time is the tick's delta: the clock is the
// caller's.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;
class APlayerController;
class APlayerReplicationInfo;
struct FMatchModes;

struct FTintColor
{
    float R = 0.0f, G = 0.0f, B = 0.0f, A = 0.0f;
    bool operator==(const FTintColor& Other) const
    {
        return R == Other.R && G == Other.G && B == Other.B && A == Other.A;
    }
};
// From * (1 - T) + To * T.
FTintColor LerpTint(const FTintColor& From, const FTintColor& To, float T);

// ACowManager::TintFlags.
inline constexpr uint32_t TintFlag_Enabled = 0x1;
inline constexpr uint32_t TintFlag_Forced = 0x2;
inline constexpr uint32_t TintFlag_Flashing = 0x4;
inline constexpr uint32_t TintFade_Running = 0x1;
inline constexpr uint32_t FileEffect_Running = 0x1;
inline constexpr uint32_t FileEffectOption_KeepOverlay = 0x1;

// The effect types.
inline constexpr int32_t TintEffectCount = 9;
inline constexpr int32_t TintEffect_ObjectivesComplete = 0;
inline constexpr int32_t TintEffect_FilesSecured = 1;
inline constexpr int32_t TintEffect_Hurt = 2;
inline constexpr int32_t TintEffect_Healed = 5;
inline constexpr int32_t TintEffect_WholeFileFlash = 6;
inline constexpr int32_t TintEffect_WholeFile = 7;
inline constexpr int32_t TintEffect_Controller = 8;
// The progression counter of group B a local player's whole file counts.
inline constexpr int32_t CowStat_WholeFile = 2;

struct FTintEffect
{
    FTintColor Color;
    float Weight = 0.0f;
    uint8_t Type = 0;
};

class ACowManager : public AActor
{
    MG_DECLARE_CLASS(ACowManager, AActor, u"CowManager")

public:
    ACowManager() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;
    // The base tick, then the effects and the colour while a local player exists.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The local player and its pawn; whether its screen effects are on.
    bool FindLocalPlayer();
    bool IsEnabled() const { return (TintFlags & TintFlag_Enabled) != 0; }
    bool IsForced() const { return (TintFlags & TintFlag_Forced) != 0; }
    bool IsFlashing() const { return (TintFlags & TintFlag_Flashing) != 0; }
    bool IsFading() const { return (FadeFlags & TintFade_Running) != 0; }

    // Types outside the colour table are ignored by every operation.
    void PushEffect(int32_t Type, float Weight, float FadeSeconds);
    void RemoveEffect(int32_t Type, float FadeSeconds);
    void ForceEffect(int32_t Type, float FadeSeconds);
    void Flash(int32_t Type, float Seconds);
    // The player controller's own flash (type 8, half a second) unless the
    // player views through a drone or is dead.
    void ControllerFlash();

    // The forced colour, the running fade's (bWithFade) or the weighted mean
    // of the level's colour (weight 1) and the stacked effects.
    FTintColor CurrentColor(bool bWithFade) const;
    // The screen colour of this tick: fade, force, low-health alpha, flash.
    void ApplyColor(float DeltaSeconds);
    // The game's effects of this tick: file effect countdown, health
    // flashes and tint, objective tints.
    void UpdateEffects(float DeltaSeconds);
    void LaunchEntireFileEffect(AActor* Controller);
    void LaunchFileSecuredEffect(AActor* Controller);

    APlayerController* m_LocalController = nullptr;
    APawn* m_LocalPawn = nullptr;
    uint32_t TintFlags = 0;
    float fFlashLevel = 0.0f;
    float fFlashDuration = 0.0f;
    float fFlashLeft = 0.0f;
    FTintColor DefaultColor;
    FTintColor ForcedColor;
    FTintColor FlashColor;
    float fLastHealth = 0.0f;
    FTintColor FadeFrom;
    FTintColor FadeTo;
    uint32_t FadeFlags = 0;
    float fFadeDuration = 0.0f;
    float fFadeLeft = 0.0f;
    float fMinAlpha = 0.0f;
    int32_t iFilesShown = 0;
    float fFileEffectLeft = 0.0f;
    float fFileEffectScale = 0.0f;
    uint32_t FileEffectFlags = 0;
    int32_t UnusedWord = 0;
    uint32_t FileEffectOptions = 0;
    uint8_t eObjectiveTint = 0;
    FTintColor EffectColors[TintEffectCount];
    TArray<FTintEffect> m_Effects;

    // What the local screen shows (handed to the controller every change),
    // the flash's effect value and the whole-file overlay for the viewport.
    FTintColor ScreenColor;
    float FlashEffectValue = 0.0f;
    float FileOverlayValue = 0.0f;
    // The players whose whole file is in (announced once until it drops).
    TArray<APlayerReplicationInfo*> CompletedInfos;
    // Whether a controller was found before (its colour is reset when the
    // local player goes).
    bool bHadController = false;

private:
    void SetScreenColor(const FTintColor& Color);
    void StartFade(const FTintColor& From, const FTintColor& To, float Seconds);
    void StartFlash(const FTintColor& Color, float Seconds);
    bool ViewsThroughDrone() const;
    int32_t LocalHealth() const;
    void ShowFileHint(AActor* Controller, bool bWholeFile);
    // Every player's progress: announces a newly whole file on the
    // authority; whether some player's file is whole.
    bool UpdatePlayerProgress(const FMatchModes& Modes);
};

const FNativeFunctionRow* GetCowManagerNativeRows(int32_t& Count);
