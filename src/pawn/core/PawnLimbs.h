#pragma once
// What a pawn tells its skeletal mesh for foot placement and limb reach (its
// foot and hand records, its floor contact, its movement), the velocity its
// speed tests and foot prediction read, and the ground trace under a foot.

#include "core/math/Vector.h"

class APawn;

// Installs the pawn's limb hooks into the skeletal mesh instances (idempotent;
// InstallPawnHooks calls it), and takes them out again (tests).
void InstallPawnLimbHooks();
void RemovePawnLimbHooks();

// The velocity that speed tests and foot prediction use: the pawn's own when
// a local controller or a remote player's moves drive it, else the one it was
// told (ReplicatedVelocity).
FVector EffectiveVelocity(const APawn& Pawn);

// The ground under a foot whose sole runs from Heel to Toe: a small capsule
// (radius 6) along the sole, lowered from Reach above to Reach below (32, or
// 64 when either end lies more than about 44 units horizontally from the
// pawn's last floor contact). True with the contact (the touch point moved
// by half the toe-to-heel offset, set 6 lower for the sole, and lowered by
// the heel's height over the toe) and the ground's normal; false when
// nothing is within reach.
bool TraceFootGround(APawn& Pawn, const FVector& Heel, const FVector& Toe, FVector& OutContact, FVector& OutNormal);
