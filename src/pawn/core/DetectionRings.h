#pragma once
// The spy detector some pawns carry (concentric rings around the pawn that
// find living spies and detectable objects, beep and tell the client which
// ring fired), the speed test other parts ask of a pawn, and the base of the
// linked-actor list rebuild.

#include "core/Array.h"

#include <cstdint>

class AActor;
class AController;
class APawn;

// What the rings and the speed test reach above the pawn core: the game's
// statistics records and spy class, and the AI. Each row may be null: then
// nothing is counted, nothing reported, and every pawn takes the base test.
struct FDetectionHooks
{
    // Counts statistic N of group Group (0 for A ... 5 for F) on the
    // controller's statistics record; nothing when it has none.
    void (*CountStatistic)(AController* Controller, int32_t Group, int32_t N) = nullptr;
    // A computer-controlled detector tells its AI what it found: the object
    // (null for a pawn), the actor detected (the object's owner, or the
    // pawn), the ring, the interval scale and the alert time.
    void (*ReportDetection)(APawn& Detector, AActor* Object, AActor* Detected, int32_t Ring, float Scale,
                            float AlertTime) = nullptr;
    // The spy class's own speed test (its detectability).
    bool (*SpySpeedTest)(APawn& Spy, int32_t Threshold, bool bAbsolute) = nullptr;
};
extern FDetectionHooks GDetectionHooks;

// The statistics groups the rings count in.
inline constexpr int32_t StatisticGroupC = 2;
inline constexpr int32_t StatisticGroupE = 4;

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
// A spy that slipped out within 3 s of being found scores group C statistic
// 14, one still in the rings after 10 s is found anew (statistic 13); a
// human's detector counts group E statistic 9, 8 or 7 when ring 0, 1 or 2
// becomes the ring found; a computer's (NPCPawn) reports to its AI instead
// of telling a client.
void DetectPawnsInRings(APawn& Detector, TArray<APawn*>* Found, const TArray<AActor*>* Objects);
// The same pass over the detectable actors of one of the level's kind lists
// (the carrier of the detector names it), walked under its iteration guard.
void DetectPawnsInRings(APawn& Detector, TArray<APawn*>* Found, int32_t ObjectList);

// Whether the pawn moves faster than Threshold (a spy answers through its
// class's test when the game registered one): in units per second when
// Absolute, else in percent of its RunSpeed. Never while it stands still in
// its mode (no physics, falling, root motion, following, crouched walking,
// or correcting its hang on a ledge, pipe or ladder).
bool IsMovingFasterThan(const APawn& Pawn, int32_t Threshold, bool bAbsolute);

// Empties the pawn's linked-actor list and frees its storage.
void ClearLinkedActorList(APawn& Pawn);
