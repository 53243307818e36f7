#pragma once
// The begin and end natives of the rope states: the hook fall and its
// landing, and the zip-line ride.

class APawn;

void PawnHookFallBeginState(APawn* Pawn);
void PawnHookLandBeginState(APawn* Pawn);
void PawnHookLandEndState(APawn* Pawn);
void PawnOnZipLineBeginState(APawn* Pawn);
