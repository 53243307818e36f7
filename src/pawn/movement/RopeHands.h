#pragma once
// What the hook rope and the zip-line rope share: a pawn's hand (or another
// actor) taking a point of a rope, a point letting go and sliding away, and
// the pawn's bones the points hang from.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class APawn;
class AVisualRope;

// A hand's offset from its index finger's bone.
inline const FVector RopeHandOffset(2.2f, 0.0f, -3.5f);

// The bone's index on the pawn's skeleton; -1 without a skeleton or bone.
int32_t PawnBoneIndex(APawn* Pawn, FName Bone);
// Where the bone is in the world; a missing bone stands for the root bone,
// a pawn without a skeleton for its location.
FVector PawnBonePosition(APawn* Pawn, FName Bone);

// Fixes rope point Point to Actor (at Bone, -1 none) with Offset; Speed is
// the point's length value (-1: fixed where it is put), Second its second
// flag. A point the rope already holds stays as it is.
void AttachRopePoint(AVisualRope* Rope, uint32_t Point, AActor* Actor, int32_t Bone, const FVector& Offset,
                     uint32_t Second, float Speed);
// Rope point Point held by Holder (or by nothing) lets go: it slides away at
// Speed as a point of NewType.
void ReleaseRopePoint(AVisualRope* Rope, uint32_t Point, AActor* Holder, float Speed, uint32_t NewType);
