#pragma once
// The launch velocity of a jump or fall from one point to another under the
// game's gravity (1500 units per second squared): the actor native
// "SuggestFallVelocity" and the pawns' jumps use it.

#include "core/math/Vector.h"

// The velocity that carries a body from Start to Dest: at most MaxXYSpeed
// across and BaseZSpeed + MaxZSpeed upward (BaseZSpeed when that is more
// than the fall needs). A target straight above or below, or no horizontal
// speed, gives (0, 0, max(BaseZSpeed, MaxZSpeed)).
FVector ComputeSuggestedFallVelocity(const FVector& Dest, const FVector& Start, float BaseZSpeed, float MaxZSpeed,
                                     float MaxXYSpeed);
