#pragma once
// Climbing a fence (physics mode 11): the spy keeps against a surface whose
// material is climbable, moves in the surface's plane and turns to face it,
// and finds the ways off it: over the top with a half turn, up onto a ledge
// above, down onto the floor, or off into the air. The surface is found by
// line checks; the fence and ledge elements only mark the tops and ledges
// the transitions use. Decisions are taken only under local control.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;

// Bit of APawn::AnimFlags the fence mix sets when the climbing cycle has
// come round (and keeps set while the spy rests on the fence).
inline constexpr uint32_t FenceAnimFlag_CycleDone = 0x1;

// Answers of ProbeClimbTarget.
inline constexpr int32_t ClimbTarget_None = 0;
inline constexpr int32_t ClimbTarget_Climbable = 1;
inline constexpr int32_t ClimbTarget_Partial = 2;

// The surface in front of the pawn's body placed at Point: none, climbable
// around the whole body, or there but not climbable everywhere. OutNormal is
// the surface normal turned toward Point; OutHitLocation where the second
// check met it. A climbable answer stores the surface's material on the pawn
// (FloorItem keeps its object index). OutActor, when given, is set to none.
int32_t ProbeClimbTarget(APawn* Pawn, const FVector& Point, FVector& OutHitLocation, FVector& OutNormal,
                         AActor** OutActor = nullptr);

// 22 when the pawn's capsule at Point can rise 190, pass 90 over the top
// against Normal and come down the far side; 0 when any leg is blocked.
uint8_t CanHalfTurnOverFence(APawn* Pawn, const FVector& Point, const FVector& Normal);

// The replay's input on a fence: the acceleration along the pawn's Y and Z axes.
FVector FenceInputFromAcceleration(const APawn* Pawn, const FVector& Acceleration);

// The step toward To with its height change bounded by 140 a second; true
// once the heights are within 0.5 or To's height lies within the step.
bool FenceStepTowardPoint(const FVector& From, const FVector& To, FVector& OutStep, float DeltaTime);

// The step of the mode: Input.Y sideways and Input.Z up, in the pawn's frame.
void PhysOnFence(APawn* Pawn, float DeltaTime, const FVector& Input);

// The fence state's start and its eight-direction animation mix.
void PawnOnFenceBeginState(APawn* Pawn);
void PawnOnFenceMix(APawn* Pawn, float DeltaTime);
