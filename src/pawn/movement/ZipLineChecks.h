#pragma once
// The zip-line ride's test for an obstacle just ahead of the rider.

#include "core/math/Vector.h"

class APawn;

// Whether a wall faces the rider at A when it rides from B toward C: a
// capsule 30 units tall and 35 wide at A, swept 20 units along the ride
// (always downhill), hits something whose surface turns against the ride.
bool ZipLineBlockedAhead(const FVector& A, const FVector& B, APawn* Pawn, const FVector& C);
