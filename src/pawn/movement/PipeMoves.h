#pragma once
// Small pieces the pipe and zip-line modes share: who decides transfers, the
// hand-over of a transfer to the controller, and chained capsule sweeps.

#include "core/math/Vector.h"
#include "engine/actor/PawnTypes.h"

#include <cstdint>

class APawn;

// A pawn decides its own transfers unless it is an autonomous proxy's copy.
bool IsPipeLocal(const APawn* Pawn);
// The element held is remembered as the one let go of, now and here (the
// walking grabs leave it alone for a moment after the pawn leaves it).
void NoteHeldElement(APawn* Pawn);
// The horizontal distance between two points.
float FlatDistance(const FVector& A, const FVector& B);
// Asks the pawn for the action (forced) and its controller for the state
// (none when State is null).
void StartTransfer(APawn* Pawn, int32_t Action, const char16_t* State);
// Sweeps Cylinder from Start along each leg in turn, each starting where the
// previous one ended (trace flags 1, axis mode 16); true when every leg is
// free. End (when given) receives the place the chain reached.
bool SweepChainFree(APawn* Pawn, const FPostureCylinder& Cylinder, const FVector& Start, const FVector* Legs,
                    int32_t LegCount, FVector* End = nullptr, uint32_t QueryFlags = 0);
