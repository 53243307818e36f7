#pragma once
// Postures: the collision cylinder a pawn moves with (from the level info's
// ten posture cylinders), the mesh pivot that goes with it, and the
// crouch and stand-up routines with their room checks.

#include "core/math/Vector.h"
#include "engine/actor/PawnTypes.h"

#include <cstdint>

class APawn;

// A capsule as two end points and a radius.
struct FCapsuleSegment
{
    FVector End0;
    FVector End1;
    float Radius = 0.0f;

    static void Init(FCapsuleSegment& Out, const FVector& Centre, const FVector& Axis, float HalfLength, float Radius);
};

// The level info's cylinder for the pawn's side. A level that sets none
// (radius 0) or no level info leaves the pawn its own upright cylinder.
FPostureCylinder LevelCylinder(const APawn* Pawn, EPostureCylinder Which);
FPostureCylinder SideCylinder(const APawn* Pawn, EPostureCylinder SpyCylinder, EPostureCylinder MercCylinder);
FPostureCylinder StandCylinder(const APawn* Pawn);
FPostureCylinder CrouchCylinder(const APawn* Pawn);
// The mesh pivot of the pawn's class default.
FVector DefaultPivot(const APawn* Pawn);

// Switches to NewPosture: the cylinder, pivot and placement of the table,
// then the collision shape.
void SetPosture(APawn* Pawn, int32_t NewPosture);

// Crouches in place (posture 2, the pawn lowered without a sweep).
void EnterSecondPosture(APawn* Pawn);
// Crouches with a swept move down.
void EnterSecondPostureSwept(APawn* Pawn);
// Whether a crouched (or standing) pawn has room to stand.
bool ProbeCollision(APawn* Pawn, bool bExtraTraceFlags);
// Stands up when there is room; otherwise nothing changes.
void TryStandUp(APawn* Pawn, bool bExtraTraceFlags, bool bAlwaysTrace);
