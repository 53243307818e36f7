#pragma once
// The binocular states' view turning: the turn speed and damping of the
// binocular camera at its zoom, and the stick's quadratic, smoothed response
// with its process-wide sway memory (shared by every controller and both
// sides, as the view's sway is one).

#include <cstdint>

class APlayerController;

namespace Binocular
{
// Turn speed (rotation units a second at full deflection) and damping.
struct FTurnRate
{
    float Speed = 18000.0f;
    float Damping = 10.0f;
};
// The binocular camera's rate at its zoom (the defaults without one; a zoom
// range of zero width counts as the start of the range).
FTurnRate TurnRateOf(APlayerController* Player);
// Turns the view by the look input over DeltaTime.
void TurnView(APlayerController* Player, float DeltaTime);
// The sway memory (smoothed horizontal and vertical look).
void GetSway(float& X, float& Y);
void ResetSway();
} // namespace Binocular
