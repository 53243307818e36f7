#pragma once
// What a pawn lets go of when it is torn down: its two hands on the zip-line
// rope it rides and the hook rope and hook actor it spawned.

class APawn;

void PawnTearDown(APawn* Pawn);
