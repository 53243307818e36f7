#pragma once
// What a falling pawn catches after each falling move: a ledge its body
// passes (onto the top, or feet first), then what its hands reach: a
// hand-over-hand bar, a ledge, a ladder, a vertical pipe or a zip line.
// Spies catch every kind; mercenaries only ladders. The catch makes the
// element current, starts the numbered action and puts the controller into
// the matching state. Only a locally controlled pawn catches anything.

#include "core/math/Vector.h"

class APawn;

// Runs after the falling move; StartLocation is where the step began.
void SearchFallCatch(APawn* Pawn, const FVector& StartLocation);
