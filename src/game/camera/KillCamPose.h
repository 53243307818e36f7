#pragma once
// The kill camera's frozen poses: the pose of a pawn drawn as a skeletal
// mesh is copied out when it dies and played back into its mesh instance
// while the kill camera shows it, stamped so the skeletal code does not pose
// it again over the copy.

#include "core/Array.h"
#include "core/math/Coords.h"

class AActor;

// Grows Buffer to the instance's bone count and copies its pose; nothing
// when the actor is not drawn as a skeletal mesh with a pose.
void SaveFrozenPose(AActor* Actor, TArray<FCoords>& Buffer);
// Copies the buffer into the instance's pose (as many transforms as both
// hold) and marks it current through the next frame; nothing when the
// actor is not drawn as a skeletal mesh.
void RestoreFrozenPose(AActor* Actor, const TArray<FCoords>& Buffer);
