#pragma once
// The spy detector some pawns carry (concentric rings around the pawn that
// find living spies and detectable objects, beep and tell the client which
// ring fired), the speed test other parts ask of a pawn, and the base of the
// linked-actor list rebuild.

#include "core/Array.h"

#include <cstdint>

class AActor;
class APawn;

// Ring j holds a point when RingRadii[j] squared is greater than the squared
// distance from the detector (strictly). Lower rings win.
//
// One detection pass of Detector: the level's living spies, then Objects
// (the detectable actors; may be null). Found, when given, is emptied and
// receives each spy that became the best so far, in the order met. A dead
// detector only empties Found. The ring found is kept in LastDetectedRing
// (the ring count for none) and the actor in LastDetected; an alert (beep
// volume, the beep offered to the listeners, the client told of the ring by
// its script event clientFindSpy) comes at most every ring interval times
// RingIntervalScale. A ring beyond the shorter ring array gives no alert.
void DetectPawnsInRings(APawn& Detector, TArray<APawn*>* Found, const TArray<AActor*>* Objects);

// Whether the pawn moves faster than Threshold: in units per second when
// Absolute, else in percent of its RunSpeed. Never while it stands still in
// its mode (no physics, falling, root motion, following, crouched walking,
// or correcting its hang on a ledge, pipe or ladder).
bool IsMovingFasterThan(const APawn& Pawn, int32_t Threshold, bool bAbsolute);

// Empties the pawn's linked-actor list and frees its storage.
void ClearLinkedActorList(APawn& Pawn);
