#pragma once
// What the walking step does around the interaction elements after its
// move: it pushes the pawn off places it must not stand (a beam narrower
// than 17 units, the outside of a ledge edge, a fence, bar or zip line at
// foot height), forgets an element let go of half a second ago, and starts
// the automatic grabs of a ladder or a vertical pipe beside the pawn.

class APawn;

void WalkingElementChecks(APawn* Pawn, float DeltaTime);
