#pragma once
// Falling (physics mode 2): air control toward the desired velocity and the
// controller's drop target, gravity in sub-steps, slides along walls and
// slopes, and landing with the controller told; the in-the-air state's
// begin and end.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;

inline constexpr float PawnGravity = -1500.0f;

void PhysFalling(APawn* Pawn, float DeltaTime);
FVector ComputeAirVelocity(APawn* Pawn, float DeltaTime);
FVector IntegrateFallVelocity(const APawn* Pawn, const FVector& Acceleration, const FVector& Velocity,
                              float DeltaTime);
void MoveFalling(APawn* Pawn, float DeltaTime, const FVector& TargetVelocity);
// 1 when the fall ended on the hit; 0 when the pawn slides off an edge.
int32_t TryLandOnHit(APawn* Pawn, const FVector& HitNormal, AActor* HitActor, float RemainingTime);
int32_t FinishFallOnFloor(APawn* Pawn, const FVector& HitNormal, AActor* HitActor, float RemainingTime);

// The natives of the state PawnInTheAir.
void PawnInTheAirBeginState(APawn* Pawn);
void PawnInTheAirEndState(APawn* Pawn);
