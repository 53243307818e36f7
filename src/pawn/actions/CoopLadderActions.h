#pragma once
// The pawn's actions 150 to 199: standing up, the controller and collision
// switches, the interaction start and end, the co-operative moves in which
// two pawns are placed against each other (the boost, the pull-up and their
// releases), the slide start, the ladder mounts, steps, slides and exits, the
// jump off, and the termination of a held pawn.

#include <cstdint>

class APawn;

void RunCoopLadderAction(APawn* Pawn, int32_t ActionId);
// A grabber starts a move on the pawn it holds (the termination, the grab):
// it notes its partner, stands up when crouched, marks the action and has
// the held pawn follow it and run PartnerAction.
void SeizeHeldPawn(APawn* Pawn, int32_t PartnerAction);
// Installs RunCoopLadderAction for the range 150-199 unless a handler is there.
void InstallCoopLadderActions();
void RemoveCoopLadderActions();
