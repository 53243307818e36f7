#pragma once
// Probing whether a pawn's cylinder fits along a path before it commits to a
// move or an action: one straight capsule sweep through the level's collision
// world, and a walk of the cylinder along the floor that steps up small
// obstacles and stops at walls, gaps and rims.
//
// The collision world reports the kind of surface it met in the hit's Extra
// word: 3 is ground, 1 and 2 other blocking geometry.

#include "core/math/Vector.h"
#include "engine/actor/PawnTypes.h"

#include <cstdint>

class AActor;
class ALevelInfo;
struct FMoveHit;

// The cylinder, centred at Start, swept as a capsule to End through the
// collision world of Actor's level. Hit is reset first (time 1); on a contact
// its time is pulled back by a thousandth of a unit so the next sweep does
// not start touching. TraceKind 1 sweeps as a spy (trace flags 1), any other
// as a mercenary (4). Source, when given, is left out of the sweep. Nonzero
// when the world reported a contact; a zero-length sweep reports none.
int32_t LineCheckAgainstCylinder(const FVector& Start, const FPostureCylinder& Cylinder, uint8_t TraceKind,
                                 FMoveHit& Hit, AActor* Actor, const FVector& End, AActor* Source,
                                 uint32_t QueryFlags);

// Where a walk of a side's cylinder (Side 1 a spy; crouched or standing)
// along the floor from Start towards Target stops. True when it arrives
// (within 0.01 horizontally) or stalls in place; false when it stops at an
// obstacle it cannot step over (OutEnd dropped to the floor before it,
// OutNormal the obstacle's), where the floor ends (OutNoFloor 1), or after
// MaxSteps steps (at its last position, OutNoFloor 0). A rim below is
// retried with half steps while the step stays at least StepRetryLimit long.
// OutNormal is left untouched when the walk arrives.
inline constexpr int32_t MaxCylinderWalkSteps = 1024; // each step is at most a cylinder radius
bool SweepCylinderAgainstGeometry(ALevelInfo* Info, const FVector& Start, const FVector& Target, int32_t Side,
                                  bool bCrouched, FVector& OutEnd, FVector& OutNormal, int32_t& OutNoFloor,
                                  float StepRetryLimit, int32_t MaxSteps = MaxCylinderWalkSteps);
