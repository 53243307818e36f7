#pragma once
// Root-motion physics: the pawn is moved by its animation root. The step
// takes the root's travel and turn since the last query from the skeletal
// instance and moves the pawn by it (a driven move) or places it (a placed
// move with an extra offset and turn spread over the sequence). Leaving the
// mode hands the pawn its exit velocity and clears the root-motion state.

class APawn;

void PhysRootMotion(APawn* Pawn, float DeltaTime);
// Runs on every change of physics mode made while in root motion, after the
// mesh instance ended its root motion.
void FinishRootMotion(APawn* Pawn);
// The play length of the sequence on channel 0 in seconds, from its frame
// count and rate; 0 when undefined (no sequence, two frames or fewer, a rate
// below one frame a second).
float RootMotionPlayLength(APawn* Pawn);
