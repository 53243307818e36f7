#pragma once
// The pawn's actions 250 to 299: the mercenary's aim grid, a head reaction,
// death with a rag doll, the hook landing, the stops out of walking, the
// root-motion moves placed on an element, grabbing and being grabbed, the
// knock-outs and releases of a grab, the interaction poses, the co-op moves
// and the get-ups (GetUpActions.h).

#include <cstdint>

class APawn;

void RunGrabInteractionAction(APawn* Pawn, int32_t ActionId);
// The aim grid of the mercenary: the first grid (action 250) or the second,
// which holds the arms itself (action 330).
void RunAimGrid(APawn* Pawn, bool bSecondGrid);
// The first or the second of a left and right pair by the walk cycle's phase.
bool GaitPicksFirst(const APawn* Pawn);
// The pawn is controlled here (a controller that is not a remote player's).
bool IsLocallySimulated(const APawn* Pawn);
// Installs RunGrabInteractionAction for the range 250-299, replacing the
// get-ups' stand-in handler.
void InstallGrabInteractionActions();
void RemoveGrabInteractionActions();
