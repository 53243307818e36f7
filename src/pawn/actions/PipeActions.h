#pragma once
// The pawn's actions 50 to 99: the transitions onto, along and off vertical
// and horizontal pipes, the drops and short jumps out of them and a few
// entries into root motion. Each switches the animation, the script state,
// the physics mode and the flags; the physics it sets does the moving.

#include "core/Names.h"

#include <cstdint>

class APawn;

void RunPipeAction(APawn* Pawn, int32_t ActionId);
// Fits the root motion of Sequence to the turn from the previous element
// onto the current one (each element's ends ordered by the pawn's facing;
// the current one's by up x forward or by forward x up): the offset and the
// yaw correction of the root-motion state.
void FitElementTurn(APawn* Pawn, FName Sequence, bool bUpThenForward);
// Installs RunPipeAction for the range 50-99 unless a handler is there.
void InstallPipeActions();
void RemovePipeActions();
