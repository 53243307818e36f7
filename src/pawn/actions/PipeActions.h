#pragma once
// The pawn's actions 50 to 99: the transitions onto, along and off vertical
// and horizontal pipes, the drops and short jumps out of them and a few
// entries into root motion. Each switches the animation, the script state,
// the physics mode and the flags; the physics it sets does the moving.

#include <cstdint>

class APawn;

void RunPipeAction(APawn* Pawn, int32_t ActionId);
// Installs RunPipeAction for the range 50-99 unless a handler is there.
void InstallPipeActions();
void RemovePipeActions();
