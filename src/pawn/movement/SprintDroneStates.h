#pragma once
// The spy's sprint state (begin and animation mixing) and the mercenary's
// drone-piloting state (begin and end).

class APawn;

void PawnSprintBeginState(APawn* Pawn);
// Fades the upper body and the walk layers out, the sprint channel in, and
// plays the sprint at the pawn's horizontal speed over its natural speed.
void PawnSprintMix(APawn* Pawn, float DeltaTime);
void MercDroneBeginState(APawn* Pawn);
void MercDroneEndState(APawn* Pawn);
