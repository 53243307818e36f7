#pragma once
// What the pawn animates every frame whatever its movement state: the spy's
// goggle lights (a random blink pattern on mesh channel 19 and four glowing
// materials), the fade of channel 10 while it moves, the view rotation that
// the head follows, the neck and head look controls and the aim pose that
// bends the upper body with the view pitch.

#include "core/math/Rotator.h"

#include <cstdint>

class APawn;

// The goggle blink and the four lights (spies with a mesh instance only).
void UpdateGoggleLights(APawn* Pawn);
// Channel 10 fades out over 0.3 s while the pawn moves faster than 15.
void FadeChannel10WhileMoving(APawn* Pawn);
// The view rotation, then the neck and head and the aim pose.
void UpdateLookAndAim(APawn* Pawn);

// The light intensity of a light lit at LitTime, at Now.
float GoggleLightIntensity(float LitTime, float Now);
// A 16-bit angle folded into -32767..32767.
int32_t NormalizedAngle(int32_t Angle);
// The aim pose weight of a view pitch.
float AimWeight(int32_t Pitch);
