#pragma once
// The client's copy of a pawn that another machine controls (a simulated
// proxy): the received position leaves an error in SmoothingError that the
// tick snaps away when it is large or blocked and works off at a bounded
// speed otherwise, while the copy goes on at its received velocity and turns
// toward its received rotations. A received posture is applied with the
// moves it needs and the physics shape kept in step.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// The simulated proxy's tick (its script tick included).
void TickSimulated(APawn* Pawn, float DeltaTime);
// Applies a received posture (nothing when it is the current one).
void SetPostureWithCollision(APawn* Pawn, uint8_t NewPosture);
// Moves the pawn by Delta keeping its rotation; a move stopped early slides
// once along the surface it met, unless the slide points back.
void MoveSimulated(APawn* Pawn, const FVector& Delta);
// Places the copy at Target without a sweep, unless the spot is taken (its
// capsule there would overlap another actor or the world) or the pawn cannot
// be moved; true when it now stands at Target.
bool PlaceSimulatedCopy(APawn* Pawn, const FVector& Target);

// The smoothing step of one frame: the part of Error worked off at the
// ramped speed (Ramp grows for a walking pawn and returns to 0 when the
// error is used up). Exposed for the replication benchmark.
FVector SmoothingStep(FVector& Error, float& Ramp, bool bWalking, float DeltaTime);
