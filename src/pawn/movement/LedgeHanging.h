#pragma once
// Hanging from a ledge (physics mode 6): the spy keeps its hang pose below
// the ledge element, shimmies along it, carries over to the next collinear
// element, and finds the ways off it: round a corner onto a perpendicular
// ledge, onto a hand-over-hand bar or a vertical pipe. Decisions are taken
// only under local control; the server's copy only moves.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// The step of the mode; Input.X is the signed shimmy speed along the ledge.
void PhysHangingOnLedge(APawn* Pawn, float DeltaTime, const FVector& Input);

// The shimmy input a replayed acceleration gives on the current ledge; zero
// when the pawn's element names none.
FVector LedgeInputFromAcceleration(const APawn* Pawn, const FVector& Acceleration);

// At an end of A-B near the pawn, a collinear ledge element (an end within 4
// of that end, the same normal) continues the ledge: that end moves to the
// element's far end, and Current becomes the element when the pawn lies
// inside its span. False when neither end is continued.
bool FindAdjoiningLedge(APawn* Pawn, int32_t& Current, FVector& A, FVector& B, const FVector& N);

// Whether a hanging spy's body below the ledge A-B at Point would have a
// wall to brace against.
bool IsWallBelowLedge(const FVector& A, const FVector& B, APawn* Pawn, const FVector& N, const FVector& Point);

// The free animated route from a hang at Target onto a vertical pipe: the
// spy's standing cylinder must reach Target, then follow the root motion of
// the first route's sequence (18) or else the second's (19); 0 when both are
// blocked. SideFlag picks the sequences for a pipe on the left.
uint8_t FindLedgeToPipeRoute(APawn* Pawn, const FVector& Target, const FVector& N, bool bSideFlag);

// The hang yaw facing a ledge of normal N, rounded down to a multiple of 4.
int32_t LedgeHangYaw(const FVector& N);
