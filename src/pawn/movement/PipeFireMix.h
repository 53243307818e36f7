#pragma once
// The animation mixing of a spy firing or hacking from under a horizontal
// pipe, by the hands or by all four limbs: the aim pose turns toward the
// view (or the device being hacked) by blending a three-by-three grid of
// aiming sequences, and the camera takes its aiming mode once the weapon is
// half drawn. The set-up operations install the grid's starting aim.

class APawn;

void PawnOnPipeHFireMix(APawn* Pawn, float DeltaTime);
void PawnOnPipeH4PFireMix(APawn* Pawn, float DeltaTime);

// The aim node as mesh channel 4 with the grid's centre and starting side
// aim, and the pitch node as its third sub-channel: A for the four-limb
// fire pose, B for the hands.
void SetupPipeChannelsA(APawn* Pawn);
void SetupPipeChannelsB(APawn* Pawn);
