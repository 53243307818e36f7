#pragma once
// The begin natives of the two states of a pawn put out of the game: the
// state code, no more head or aim control, and every animation layer but the
// base one fading out over the pawn's move blend time.

class APawn;

void TerminatePawnBeginState(APawn* Pawn);
void TerminatedPawnBeginState(APawn* Pawn);
