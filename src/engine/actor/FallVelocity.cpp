#include "engine/actor/FallVelocity.h"

#include <algorithm>
#include <cmath>

namespace
{
// Half the game's gravity, and the shortest flight time a suggestion uses:
// a drop that the horizontal time alone would cover in no time at all
// would otherwise ask for an unbounded vertical speed.
constexpr float HalfGravity = 750.0f;
constexpr float ShortestFlight = 0.05f;
} // namespace

FVector ComputeSuggestedFallVelocity(const FVector& Dest, const FVector& Start, float BaseZSpeed, float MaxZSpeed,
                                     float MaxXYSpeed)
{
    const FVector Delta = Dest - Start;
    const float H = std::sqrt(Delta.X * Delta.X + Delta.Y * Delta.Y);
    const float DZ = Delta.Z;
    if (H == 0.0f || MaxXYSpeed == 0.0f)
        return FVector(0.0f, 0.0f, std::max(BaseZSpeed, MaxZSpeed));
    const FVector Direction(Delta.X / H, Delta.Y / H, 0.0f);
    float Time = H / MaxXYSpeed;
    if (DZ < 0.0f)
        Time -= std::sqrt(DZ * -0.0013333333f);
    Time = std::max(Time, ShortestFlight);
    float Vz = DZ / Time + HalfGravity * Time;
    if (DZ > 0.0f)
        Vz += 50.0f;
    float Horizontal = MaxXYSpeed;
    if (BaseZSpeed > Vz)
    {
        float FlightTime = (std::sqrt(std::max(BaseZSpeed * BaseZSpeed - 3000.0f * DZ, 0.0f)) - BaseZSpeed) *
                           -0.00066666666f;
        FlightTime = std::max(FlightTime, ShortestFlight);
        Horizontal = std::min(H / FlightTime, MaxXYSpeed);
        Vz = BaseZSpeed;
    }
    else if (Vz > BaseZSpeed + MaxZSpeed)
    {
        Horizontal = (BaseZSpeed + MaxZSpeed) / Vz * MaxXYSpeed;
        Vz = BaseZSpeed + MaxZSpeed;
    }
    return FVector(Direction.X * Horizontal, Direction.Y * Horizontal, Vz);
}
