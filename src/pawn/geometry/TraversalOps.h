#pragma once
// Small operations that several movement modes share around interaction
// elements: whether a point lies in the cone ahead of a pawn (narrower the
// faster it goes), the replayed input of the horizontal pipe, and the
// bounded step of the pipe physics toward a point.

#include "core/math/Vector.h"

class APawn;

// True when the point lies ahead of the pawn within a cone whose cosine runs
// from CosAtHalfSpeed (at half its run speed or slower) to CosAtFullSpeed (at
// its run speed or faster). A mercenary with a controller faces its
// controller's view yaw, any other pawn its own rotation.
bool IsPointAhead(const APawn& Pawn, const FVector& Point, float CosAtHalfSpeed, float CosAtFullSpeed);

// The signed speed along the pawn's current element (oriented the way the
// pawn faces) that an acceleration gives: (speed, 0, 0). The zero vector when
// the pawn's element index names no element of its level.
FVector PipeInputFromAcceleration(const APawn& Pawn, const FVector& Acceleration);

// The step from From toward To that the pawn may take in DeltaTime (at most
// 140 units a second, slowed by its slow motion). False when the step is
// shorter than half a unit: the point is reached.
bool StepTowardPoint(const FVector& From, const FVector& To, FVector& OutStep, const APawn& Pawn, float DeltaTime);
