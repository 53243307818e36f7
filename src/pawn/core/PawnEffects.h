#pragma once
// The pawn's small operations around the movement machinery: look and foot
// control bits, the current interaction element, speed along the velocity,
// poison, medical kit, slow motion, replayed postures, finger marks, bumps
// and the jammed torch flicker.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;

void ReplaceLookControlFlags(APawn* Pawn, uint32_t NewBits, float BlendTime);
void SetLookControlFlags(APawn* Pawn, uint32_t Bits, bool bOn);
void SetFootPlacementBlend(APawn* Pawn, bool bOn, float BlendTime);
// Keeps the old element in iPreviousGE and tells the server.
void SetCurrentElement(APawn* Pawn, int32_t Element);
void SetSpeedAlongVelocity(APawn* Pawn, float Speed);

// Natives of the pawn's script.
void ServerStartNextPoisonEffect(APawn* Pawn, float Duration);
struct FMedicalKit
{
    int32_t Amount = 0;
    int32_t Step = 0;
    float Interval = 0.0f;
};
void ServerStartMedicalKitEffect(APawn* Pawn, const FMedicalKit& Kit);
void ClientChangeSlowMotion(APawn* Pawn, float Value);
// A posture carried by a client's move, replayed on the server.
void ApplyRequestedPosture(APawn* Pawn, uint8_t Posture, int32_t Mode, FVector& MoveLocation);
enum class EFinger
{
    Index,
    Ring,
    Middle,
    Pinky
};
void NotifyFingerPressed(APawn* Pawn, EFinger Finger);

// The pawn's bump: the controller's "NotifyBump", else the pawn's "Bump";
// an actor that asks to be bumped back is kept for the end of the step.
void PawnNotifyBump(APawn* Pawn, AActor* Other);
// The jammed torch's flicker tick.
void RandomToggleTick(APawn* Pawn, float DeltaTime);
// A side's part of the flicker that electric disturbance causes: after each
// flicker tick (bFirst while the pawn is jammed in state 1) and once the
// disturbance is over. Empty until the game installs its parts.
struct FTorchFlickerHooks
{
    void (*Flicker)(APawn* Pawn, bool bFirst) = nullptr;
    void (*FlickerEnd)(APawn* Pawn) = nullptr;
};
extern FTorchFlickerHooks GTorchFlickerHooks;
bool IsDetectable(const APawn* Pawn);
