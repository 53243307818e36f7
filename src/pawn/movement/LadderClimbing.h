#pragma once
// Climbing a ladder (physics mode 12): the pawn holds on at the ladder,
// climbs rung by rung (64 units a rung), slides down, and leaves the ladder
// over its top or onto the floor at its bottom. Decisions are taken only
// under local control.

#include "core/math/Vector.h"

class APawn;

// The step of the mode; Input.Z is the climbing speed asked for (up > 0).
void PhysOnLadder(APawn* Pawn, float DeltaTime, const FVector& Input);

// The move replay's ladder move: the pawn moves by Velocity (capped at 720
// when asked) and turns to hold on at the ladder.
void ReplayLadderMove(APawn* Pawn, float DeltaTime, FVector Velocity, bool bCapSpeed);
