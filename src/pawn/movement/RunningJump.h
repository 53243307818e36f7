#pragma once
// The running spy's search for a ledge a running jump can catch: the ledge
// elements ahead of and above the runner, a hang point on each that the
// jump's arc reaches, and where to take off and in which direction.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// The take-off point T (at P0's height) from which the arc z = a + b d +
// c d^2 (d the horizontal distance run; c negative) meets X, with the
// pawn's body free from T to X and from P0 to T and floor under T.
// OutDirection: the horizontal unit vector from T toward X. False when the
// arc cannot reach X or a check fails.
bool SolveJumpTakeOff(const FVector& X, APawn* Pawn, const FVector& P0, float A, float B, float C,
                      FVector& OutTakeOff, FVector& OutDirection);

// The first ledge a jump running from P0 along V (unit, horizontal) can
// catch: its element, the take-off point and direction. The outputs are
// written once a ledge is taken; the result then says whether the floor
// walk from P0 to the take-off point succeeds. V is read before any output
// is written (OutTakeOff may share V's storage).
bool FindRunningJumpLedge(APawn* Pawn, int32_t& OutElement, FVector& OutTakeOff, FVector& OutDirection,
                          const FVector& P0, const FVector& V);

// The arc of a jump from the pawn's running speed along V: slope B and
// curvature C (negative; the start height is the caller's), and the jump's
// velocity.
struct FJumpArc
{
    FVector Velocity; // J
    FVector Unit;     // j
    float Slope = 0.0f;
    float Curvature = 0.0f;
};
FJumpArc RunningJumpArc(const APawn* Pawn, const FVector& V);
