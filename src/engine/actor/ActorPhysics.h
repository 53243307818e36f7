#pragma once
// Helpers of the generic actor physics that the pawn movement reuses, and
// the two script natives of the physics (SetPhysics, MoveSmooth).

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class UObject;

inline constexpr float PhysicsGravityZ = -1500.0f;
inline constexpr float PhysicsTerminalSpeed = 2500.0f;
inline constexpr float PhysicsStepHeight = 34.0f;

// Turns Delta along the crease of two walls (or along the second wall when
// they face the same way); zero when it would turn back.
void AdjustDeltaForSecondWall(FVector& Delta, const FVector& DesiredDir, const FVector& HitNormal,
                              const FVector& OldHitNormal, float HitTime);
// "NotifyHitWall" to a controller; true when its script consumed the hit.
bool SendNotifyHitWall(AActor* Controller, const FVector& HitNormal, AActor* Wall);
// "HitWall" (normal, wall) to an actor.
void SendHitWallEvent(AActor* Actor, const FVector& HitNormal, AActor* Wall);

void execSetPhysics(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);
void execMoveSmooth(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits);
