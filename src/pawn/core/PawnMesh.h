#pragma once
// The pawn's way to its skeletal mesh: the instance (made on demand), its
// channel set, and the bone and limb controls the look and foot placement
// switch. A pawn without a skeletal mesh gets null and every control is a
// no-op.

#include "core/Names.h"

class APawn;
class FAnimChannels;
class USkeletalMeshInstance;

// The pawn's skeletal mesh instance, set up for the pawn; null when the
// pawn draws no skeletal mesh.
USkeletalMeshInstance* PawnSkeletalInstance(APawn* Pawn);
// That instance's channel set (its root group), or null.
FAnimChannels* PawnChannels(APawn* Pawn);

// Releases the look control of one bone over 0.2 s.
void ReleaseLookBone(APawn* Pawn, FName Bone);
// Stops the look animation on mesh channel 15 and takes its weight away.
void ReleaseLookAnimation(APawn* Pawn);
// Switches both foot controllers on or off over BlendTime and starts their
// weight toward Weight over WeightTime.
void BlendFootControllers(APawn* Pawn, bool bOn, float BlendTime, float Weight, float WeightTime);
// Fades mesh channels First..Last out over the pawn's MoveBlendTime (at once
// when it is 0); playing channels play on until the fade ends.
void FadeMeshChannels(APawn* Pawn, int32_t First, int32_t Last);
