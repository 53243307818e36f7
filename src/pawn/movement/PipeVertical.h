#pragma once
// Climbing a vertical pipe (physics mode 9): the spy is pulled beside the
// pipe facing it, climbs, slides and brakes along it and turns round it and,
// under local control, looks for a horizontal pipe, a ledge or a zip line to
// change to; at the transfer place the change goes to the controller as an
// action and a controller state. A blocked pull, a lost fixed-side grip and
// a floor met while sliding end the climb.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;
struct FMoveHit;

// The step of the mode; Input.X turns round the pipe (angle units a second),
// Input.Z climbs (units a second, positive up).
void PhysOnPipeV(APawn* Pawn, float DeltaTime, const FVector& Input);

// The replay of a move on the pipe: the velocity (bounded to 1176 when
// asked) moves the pawn in sub-steps of at most 0.05 s, keeping its target.
void ReplayPipeV(APawn* Pawn, float DeltaTime, const FVector& Velocity, bool bBoundVelocity);

// One step of the walk round the pipe point toward Place (facing TargetYaw):
// first straight in to the hang distance, then round the pipe. True once the
// pawn is there with the yaw reached.
bool StepAroundPipeV(APawn* Pawn, const FVector& PipePoint, FVector& OutStep, int32_t TargetYaw, float DeltaTime,
                     const FVector& Place);

// Moves the pawn toward Target, its vertical part first, then the horizontal
// part (a blocked horizontal part goes again projected onto the hang circle
// round PipePoint), then turns it to face the pipe. Hits: [0] the vertical
// part, [1] the horizontal part, [2] the projected retry. Without KeepTarget
// a blocked move that changed nothing drops the transfer target.
void MovePipeV(APawn* Pawn, const FVector& Target, const FVector& PipePoint, FMoveHit* Hits, int32_t& SurfaceKind,
               bool bKeepTarget);
