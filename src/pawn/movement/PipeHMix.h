#pragma once
// The animation mixing of a spy under a horizontal pipe, by the hands or by
// all four limbs: the idle on the base channel, the grab pair for a while
// after a hit on the pipe, and the shuffling layer on channel 4 whose rate
// follows the speed along the pipe and whose direction follows the move.
// The transitions the pipe actions play on the base channel are left alone.

class APawn;

void PawnOnPipeHMix(APawn* Pawn, float DeltaTime);
void PawnOnPipeH4PMix(APawn* Pawn, float DeltaTime);
