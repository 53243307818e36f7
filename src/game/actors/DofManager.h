#pragma once
// The depth-of-field manager (package Engine): drives the local player's
// depth of field, which the level info carries for the renderer. Script and
// the game start transitions to a setting (blended over a time), lock a
// setting for a while and return to the defaults; the manager's own rules
// follow the local pawn's views (the spy's two views, the mercenary's zoom
// and binoculars). Game thread only.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;

// ADofManager::DofFlags.
inline constexpr uint32_t DOF_Locked = 0x2;
inline constexpr uint32_t DOF_Blending = 0x4;

// One depth-of-field setting: focus distances and two blur amounts.
struct FDofSetting
{
    float Near = 0.0f;
    float Far = 0.0f;
    uint8_t BlurA = 0;
    uint8_t BlurB = 0;
};

class ADofManager : public AActor
{
    MG_DECLARE_CLASS(ADofManager, AActor, u"DofManager")

public:
    ADofManager() = default;
    // Declares the configured values and the trigger bytes for script and maps.
    static void StaticConstructor(UObject* DefaultObject);
    // After the base tick: the automatic rules, then the level info's values.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The configured values become the targets and the defaults.
    void BeginDof();
    // Ignored while locked; blends from the level info's values to the
    // setting over BlendTime seconds (at once when not positive).
    void StartDofTransition(const FDofSetting& Setting, float BlendTime);
    void LockDof(const FDofSetting& Setting, float BlendTime);
    void UnlockDof(float BlendTime);
    void ReturnToDefaultDof(float BlendTime);
    // Writes the blended, locked or target values into the level info.
    void ApplyDof(float DeltaSeconds);
    // The local player's pawn's views, by the rising and falling edges of
    // the trigger bytes: a mercenary's zoom (focused at its aim point) and
    // binoculars, a spy's two views and the objective its hacking gun is
    // locked on. Nothing without a local pawn.
    void FollowViews();

    uint32_t DofFlags = 0;
    FDofSetting Target;
    FDofSetting Lock;
    FDofSetting From;
    FDofSetting To;
    FDofSetting Default;
    float DofSpeed = 0.0f;
    float SpyViewFocusNear = 0.0f, SpyViewFocusFar = 0.0f, SpyViewBlur = 0.0f;
    float SpyAltFocusNear = 0.0f, SpyAltFocusFar = 0.0f, SpyAltBlur = 0.0f;
    float BinocularFocusNear = 0.0f, BinocularFocusFar = 0.0f, BinocularBlur = 0.0f;
    // Added to the distance to the aim point or to the objective (in metres).
    float ZoomFocusNear = 0.0f, ZoomFocusFar = 0.0f, ZoomBlur = 0.0f;
    float ObjectiveFocusNear = 0.0f, ObjectiveFocusFar = 0.0f, ObjectiveBlur = 0.0f;
    float ConfigFocusNear = 0.0f, ConfigFocusFar = 0.0f, ConfigBlurA = 0.0f, ConfigBlurB = 0.0f;
    float BlendRemaining = 0.0f;
    float BlendTotal = 0.0f;
    // Trigger bytes set by script, and their values at the last tick.
    uint8_t SpyView = 0, LastSpyView = 0;
    uint8_t SpyAlt = 0, LastSpyAlt = 0;
    uint8_t MercBinocularView = 0, LastMercBinocularView = 0;
    uint8_t MercZoom = 0, LastMercZoom = 0;
    uint8_t LastObjectiveView = 0; // computed each tick

private:
    void FollowMercZoom(const APawn& Pawn);
    void FollowObjectiveView(const APawn& Pawn);
    // A view's edges: its setting over one second when it starts, the
    // defaults over two when it ends.
    void FollowEdge(uint8_t Now, uint8_t& Last, const FDofSetting& Setting);
};

// The second blur amount of every setting the manager's own rules start.
inline constexpr uint8_t DofRuleBlurB = 20;

// The depth-of-field manager of the actor's level (the first one), or null.
ADofManager* FindLevelDofManager(const AActor* Actor);

const FNativeFunctionRow* GetDofManagerNativeRows(int32_t& Count);
