#pragma once
// Riding a zip line (physics mode 13): the spy hangs below the cable, slides
// down under an acceleration that follows the slope up to its speed limit,
// and leaves the line at its end (into the air), onto a vertical pipe, onto
// a hand-over-hand bar or onto a connected zip line. Only a locally
// controlled rider decides; a remote copy rides by its desired velocity.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;

// Bits of APawn::bZipLineSlow, the ride's flag word: slow ride, fast ride
// (the raised posture 9), slowing down, and slowing down hard.
inline constexpr uint8_t ZipLineFlag_Slow = 0x1;
inline constexpr uint8_t ZipLineFlag_Speed = 0x2;
inline constexpr uint8_t ZipLineFlag_SpeedDown = 0x4;
inline constexpr uint8_t ZipLineFlag_SpeedDownDeceleration = 0x8;

// The answer of CanZipLineReachBar when the bar can be caught.
inline constexpr uint8_t ZipLineBarReachable = 24;

// The step of the mode.
void PhysOnZipLine(APawn* Pawn, float DeltaTime);
// The move replay's part of it: only keeps the pawn at its hang point.
void PlaceOnZipLine(APawn* Pawn, float DeltaTime);

// The speed a rider may reach: 500, 300 on a slow ride, 700 on a fast one.
float ZipLineSpeedCap(const APawn* Pawn);
// One step of the slide from speed S with acceleration A over DeltaTime
// under the cap: the distance covered and the new speed.
void ZipLineSlide(float S, float A, float Cap, float DeltaTime, float& OutDistance, float& OutSpeed);
// How much of a sagging line's curve applies for a line Length long.
float ZipLineSagFactor(float Length);

// The fast-ride posture: raised by 30 on the line (unless the pawn is a
// simulated copy, which follows its server). Entering it twice, or leaving
// it when not in it, answers false and changes nothing. The mesh pivot's
// matching offset is the drawing's business and is not kept here.
bool EnterPosture9(APawn* Pawn);
bool LeavePosture9(APawn* Pawn);
// The start of a ride: the ride flag off, the hang to be adjusted, the fast
// posture left.
void ClearFlagAndLeavePosture9(APawn* Pawn);

// Whether a rider going along the horizontal direction Ride can catch the
// bar Element with the hand (0 left, 1 right): the catch sequence's root
// motion swept forward, sideways and up is free (24), else 0.
uint8_t CanZipLineReachBar(int32_t Element, APawn* Pawn, const FVector& Ride, uint8_t Hand);
