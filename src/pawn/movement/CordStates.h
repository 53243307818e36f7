#pragma once
// The pawn side of the moves two pawns make together or against each other:
// hanging on a cord, rappelling, the short-ladder boost, and the grab from a
// ledge in which a spy hanging on a ledge seizes an enemy below. The begin
// and end of those states, the cord's and the rappel's animation mixes, the
// target search and server check of the grab from a ledge, and the two
// capsule probes the cord states use.

#include <cstdint>

class AActor;
class APawn;

void PawnOnCordBeginState(APawn* Pawn);
// The rappel and the rappel with a mate.
void PawnRappelBeginState(APawn* Pawn);
void PawnRaplFWmEndState(APawn* Pawn);
void PawnSladFBeginState(APawn* Pawn);
void PawnSladFEndState(APawn* Pawn);
void PawnSladMBeginState(APawn* Pawn);

void PawnOnCordMix(APawn* Pawn, float DeltaTime);
void PawnRappelMix(APawn* Pawn, float DeltaTime);

// Whether the upright capsule can rise by the climb sequence's height.
bool TraceAlongGravity(APawn* Pawn);
// Whether something is within 5 units of the pawn's side.
bool ProbeCordSide(APawn* Pawn);

// A spy hanging on Element looks for an enemy below to grab: 10 with the
// target when Element is the one it hangs on, 9 for another element, 0
// (Target untouched) without one.
int32_t FindGrabFromLedgeTarget(APawn* Pawn, APawn*& Target, int32_t Element);
// The server's check of a client's request to grab Target from Element.
bool CheckGrabFromLedgeTarget(APawn* Grabber, APawn* Target, int32_t Element);
// The grab from a ledge reaches through a window: a breakable window in
// front of the left hand leaves the collision world and breaks along the
// reach; a local or server player feels it and counts it. The window hit,
// or null.
AActor* BreakWindowOfLedgeGrab(APawn* Pawn);
