#pragma once
// Grabbing and holding: the grabbing pawn's and the grabbed pawn's states,
// the follow physics that keeps the held pawn in front of its holder, the
// drag mix, the wait state whose sequence end hands back to walking, and
// the grab test.

#include "core/Names.h"

#include <cstdint>

class APawn;

// The first pawn of the level's pawn list (other than Pawn) that holds it,
// or that it is held by; null for none.
APawn* FindGrabbingPawn(APawn* Pawn);
APawn* FindGrabbedPawn(APawn* Pawn);

// Follow physics: the held pawn stands 70.85 units in front of its holder,
// turned like it, on the holder's base.
void PlaceRelativeToBase(APawn* Pawn, float DeltaTime);

void PawnGrabbedBeginState(APawn* Pawn);
void GrabbingPawnBeginState(APawn* Pawn);
// The drag animation on both pawns while the pair moves sideways.
void GrabbingPawnMix(APawn* Pawn, float DeltaTime);

void PawnWalkingWaitForAnimBeginState(APawn* Pawn);
void PawnWalkingWaitForAnimSeqAnimEnd(APawn* Pawn, FName Node, int32_t Channel, FName Sequence);

bool CanBeGrabbed(const APawn* Pawn);
