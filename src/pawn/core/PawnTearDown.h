#pragma once
// What a pawn lets go of when it is torn down: its two hands on the zip-line
// rope it rides and the hook rope and hook actor it spawned.

class APawn;
class ULevel;

void PawnTearDown(APawn* Pawn);
// Lets go of the zip-line rope and destroys the hook rope and hook actor
// through Level (without a level they are only forgotten).
void LetGoOfRopes(APawn* Pawn, ULevel* Level);
