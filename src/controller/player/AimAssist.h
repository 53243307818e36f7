#pragma once
// Aim assistance: the search for an enemy near the aim, the spy's follow
// step towards it, the adhesion that bends the player's own look input
// towards it, and the mercenary's assisted turn.

#include "core/math/Vector.h"

#include <cstdint>

class APawn;
class APlayerController;

namespace AimAssist
{
inline constexpr float AssistRange = 2500.0f;
inline constexpr int32_t NoError = 1500;
inline constexpr int32_t ReleasedOffset = 65536;

// The nearest living enemy within Range whose aim point lies inside the
// tolerance window about Reference and that nothing hides; Target is left
// alone when none qualifies.
void FindAimTarget(float Range, float Radius, APlayerController* P, APawn*& Target, const FVector& Origin,
                   const FRotator& Reference);
// The yaw and pitch steps towards Target (at most 64,000 a second each);
// a target out of range is dropped and the steps are not written.
void FollowAimTarget(const FVector& Origin, float Range, APawn*& Target, const FRotator& Reference, float DeltaTime,
                     int32_t& YawStep, int32_t& PitchStep);
// Bends the player's own yaw and pitch change of this tick towards Target.
void ApplyAimAdhesion(const FVector& Origin, APlayerController* P, float Range, float Radius, APawn*& Target,
                      const FRotator& Reference, float DeltaTime, int32_t& YawInput, int32_t& PitchInput);
// The mercenary's assisted turn (with a camera, the stick pushed and a
// weight): turns ViewRotation towards the held or found target.
void AssistMercenaryLook(APlayerController* P, float DeltaTime);
// The process-wide time of the last sight check (tests).
void ResetSightCheckTime();
} // namespace AimAssist
