#pragma once
// The pawn's swept-capsule checks and its floor-following root-motion move:
// the one way from the pawn code into the level's collision world.

#include "core/math/Vector.h"
#include "engine/actor/PawnTypes.h"

#include <cstdint>

class APawn;
struct FMoveHit;

// Resets a hit record: time 1, no actor, element indices -1, kind 0.
void ResetPawnHit(FMoveHit& Hit);

// The pawn's capsule (from Cylinder, placed at Start) swept to End; true on
// a hit. A check shorter than 0.0001 on every axis resets Hit and reports
// nothing. SurfaceKind, when given, receives the hit's surface kind.
bool LineCheckForMove(APawn* Pawn, const FPostureCylinder& Cylinder, FMoveHit& Hit, const FVector& End,
                      const FVector& Start, uint32_t TraceFlags, uint32_t AxisMode, float Tolerance,
                      int32_t* SurfaceKind = nullptr, uint32_t QueryFlags = 0);

// Whether turning the pawn by YawChange makes an end of its capsule hit
// something; OutRest receives that end's displacement left after the hit.
bool SweepTurnEnds(APawn* Pawn, const FPostureCylinder& Cylinder, FMoveHit& Hit, int32_t YawChange, FVector& OutRest);

// A short floor-following move by RootMotionVelocity over Time seconds.
void MoveByRootMotion(APawn* Pawn, float Time, int32_t Iterations);

// The level's swept move of the pawn by Delta with its rotation; the
// surface kind of a blocking hit goes to Kind. False when the pawn has no level.
bool MovePawn(APawn* Pawn, const FVector& Delta, FMoveHit& Hit, int32_t* Kind = nullptr, uint32_t Options = 0);

// The horizontal unit vector of V ((0, 0, 0) when too short).
FVector HorizontalUnit(const FVector& V);
