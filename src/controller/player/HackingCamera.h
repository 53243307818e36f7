#pragma once

// The camera of a spy hacking a device: the look input only nudges it, and
// after physics it turns toward the hacked device as seen from the hand that
// holds the hacking tool.

#include "core/math/Rotator.h"

#include <cstdint>

class AController;
class APawn;
class APlayerCam;

namespace HackingCamera
{
// The camera's own smoothing: each step closes k / (G + k) of the gap, k = 50 x
// DeltaTime.
inline constexpr float CameraSmoothing = 5.0f;
// How far the smoothed look offsets move the goal (angle units per unit).
inline constexpr float TurnFactor = 11.0f;
inline constexpr float LookUpFactor = 7.0f;

// The player's camera, or null (not a player, or no camera).
APlayerCam* PlayerCameraOf(AController* Controller);
// The rotation from the pawn's right hand (its X and Y, the hand bone's
// height; the pawn's place without a skeleton) to the bounds centre of the
// pawn's hacked actor. False without one.
bool AimAtHackedActor(APawn* Pawn, FRotator& Aim);
// Moves the camera's angles toward the goal by the smoothing of one step
// (signed 16-bit differences, truncated).
void TurnToward(APlayerCam& Camera, int32_t GoalYaw, int32_t GoalPitch, float DeltaTime);
} // namespace HackingCamera
