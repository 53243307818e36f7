#pragma once
// Hanging under a horizontal pipe (physics mode 10): the spy is held at its
// hang offset below the nearest point of the pipe facing along it, moves
// along it by the input without passing its ends, and, under local control,
// looks ahead for a crossing pipe, a ledge, a vertical pipe or a zip line to
// change to; once at the transfer point the change goes to the controller as
// an action and a controller state.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// The step of the mode; Input.X is the signed speed along the pipe (positive
// the way the pawn faces), Input.Y the lateral input (only its being nonzero
// counts).
void PhysOnPipeH(APawn* Pawn, float DeltaTime, const FVector& Input);

// Whether a body in posture 4 hanging at NewLocation below the pipe of
// direction Dir lacks room (a thin capsule along the pipe swept up, across
// and down finds something).
bool CheckPipeH4PClearance(APawn* Pawn, const FVector& NewLocation, const FVector& Dir, float HangOffset);

// The transfer kind (12 to a vertical pipe, 13 at right angles) the candidate
// element allows from the transfer point Target when the room sweeps are
// free, 0 otherwise. Side is the transfer's side byte (a vertical pipe sets it).
uint8_t CheckPipeHTransition(APawn* Pawn, const FVector& Dir, int32_t Candidate, const FVector& Target, uint8_t& Side,
                             const FVector& Location);
