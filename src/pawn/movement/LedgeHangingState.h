#pragma once
// The script state of a spy hanging from a ledge: its start and end, and
// its animation mix (a hang pose on channel 0, two shimmy animations on
// channels 6 and 7 weighted by the direction of motion along the ledge and
// played at a rate that follows the speed).

#include "core/Names.h"

class APawn;

void PawnHangingOnLedgeBeginState(APawn* Pawn);
void PawnHangingOnLedgeEndState(APawn* Pawn);
void PawnHangingOnLedgeMix(APawn* Pawn, float DeltaTime);

// How long the grab variant of the hang lasts ((frame count - 2) / rate,
// computed in float, so a rate below one frame a second gives a long play
// rather than a division by zero); 0 without the sequence or for a rate at
// or below zero, which counts as elapsed.
float LedgeGrabHangLength(APawn* Pawn);
// The same for any sequence of the pawn's mesh.
float GrabSequenceLength(APawn* Pawn, FName Sequence);
