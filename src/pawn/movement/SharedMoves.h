#pragma once
// Movement pieces several states share: the bounded approach toward a point
// that every traversal uses, and the corner fitting of a root-motion
// sequence between two element directions.

#include "core/Names.h"
#include "core/math/Vector.h"

#include <cstdint>

class APawn;
struct FQuat;

// The root-motion state's start: the camera follows the animation (unless
// the action asked to keep its own once), the look controls let go, the
// action channels fade.
void PawnInRootMotionBeginState(APawn* Pawn);

// Flying: the pawn moves by its desired velocity; a wall it meets while
// moving level is stepped or slid along as walking would, anything else is
// slid along; it never keeps vertical speed.
void PhysFlying(APawn* Pawn, float DeltaTime);

// Moves the pawn toward Target (at most Speed along Direction and up, at
// most CrossSpeed across; Speed everywhere when they are equal) and turns it
// toward TargetYaw at TurnRate. bArrived: at the point with the yaw reached.
// True when the move was not blocked.
bool MoveTowardPoint(APawn* Pawn, const FVector& Target, const FVector& Direction, float DeltaTime, int32_t TargetYaw,
                     float Speed, float CrossSpeed, float TurnRate, bool& bArrived);

// Fits a sequence whose root moves RootX forward and turns RootYaw to the
// corner between the directions A-B and D-C: the offset along A-B and the yaw
// correction that make it end on the second direction. Parallel directions,
// or a corner too shallow to give an offset, give no offset.
void FitRootMotionCorner(float RootX, int32_t RootYaw, const FVector& A, const FVector& B, const FVector& C,
                         const FVector& D, FVector& Offset, float& YawCorrection);
// The whole root motion of the pawn's sequence (and its turn, when asked);
// false, with zero motion, without a skeletal mesh or the sequence.
bool SequenceTotalMotion(APawn* Pawn, FName Sequence, FVector& OutMotion, FQuat* OutTurn = nullptr);
// The same with the root motion of the pawn's sequence Sequence (nothing
// without a skeletal mesh or the sequence).
void AnimRootMotionTarget(APawn* Pawn, FName Sequence, const FVector& A, const FVector& B, const FVector& C,
                          const FVector& D, FVector& Offset, float& YawCorrection);

// One light sample at one of five bones of a local player's pawn; the
// largest of each round of five becomes the player's visibility level. A
// bone the mesh lacks gives no sample.
void SampleVisibility(APawn* Pawn);
// Puts the pawn back where, how turned and in what state its controller last
// saved it, rebuilds its action state and tells the controller.
void ResyncToController(APawn* Pawn);
