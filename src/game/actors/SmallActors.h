#pragma once
// The engine's small game actors whose halves live in the game: the player
// start's switch by named event, the patrol point, the light whose
// brightness follows a curve, and the projector rebuilt every tick.

#include "core/Array.h"
#include "engine/actor/InterestPoint.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;

// A player start's begin play: on the authority it listens to its
// ActivateEvents (id 0) and DeactivateEvents (id 1).
void BeginPlayerStart(UObject* Start);
// A player start's onSMS: id 0 makes it active, id 1 inactive; others change nothing.
void SwitchPlayerStart(UObject* Start, int32_t Id);

// A point a guard walks to on patrol: a new user is accepted only for the
// patrol interaction, which performs PatrolActions; reaching the wait action
// sends the point to its JustWait state.
class AIPPatrol : public AInterestPoint
{
    MG_DECLARE_CLASS(AIPPatrol, AInterestPoint, u"IPPatrol")

public:
    AIPPatrol() = default;
    // Declares PatrolActions and FaceOnArrival for maps to set.
    static void StaticConstructor(UObject* DefaultObject);
    // The patrol's action list; the point's available actions go in front of
    // its enabled ones.
    void BeginPatrol();
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;
    // With FaceOnArrival the arriving user turns to the point's yaw.
    int32_t GetInteractionYaw(bool bEnable, int32_t Unused, int32_t& Yaw) override;
    // Leaving JustWait: the user's controller goes on with its interaction.
    void EndJustWait();

    TArray<uint8_t> PatrolActions;
    uint32_t PatrolFlags = 0; // bit 0: FaceOnArrival
};

inline constexpr int32_t PatrolInteractionType = 37;
inline constexpr int32_t PatrolWaitAction = 7;
inline constexpr uint32_t PatrolFlag_FaceOnArrival = 0x1;

// How a controller goes on with its interaction at a point; installed by the
// controller work, null until then (nothing happens).
using FInteractionAdvance = void (*)(AController* Controller, AInterestPoint* Point);
extern FInteractionAdvance GInteractionAdvance;

// A light whose brightness follows a curve over time (percent of its own
// brightness).
class ALightEffects : public AActor
{
    MG_DECLARE_CLASS(ALightEffects, AActor, u"LightEffects")

public:
    ALightEffects() = default;
    static void StaticConstructor(UObject* DefaultObject);
    // Takes the light's brightness as the curve's 100 percent.
    void BeginLightEffects();
    // Replaces the script and timer tick with the curve step.
    void TickScriptAndTimers(float DeltaSeconds) override;
    void SerializeContents(FSerializer& Ar) override;

    UObject* BrightnessCurve = nullptr;
    float CurveTime = 0.0f;
    float BaseBrightness = 0.0f;
};

const FNativeFunctionRow* GetSmallActorNativeRows(int32_t& Count);
