// The grenade throw a mercenary plans.

#include "ai/controller/AIGrenadeLaunch.h"

#include <cmath>

namespace
{
// The steepest throw tried (about 78.75 degrees) and the share of the span
// above the direct line each step climbs.
constexpr float SteepestAngle = 1.3744469f;
// With a level direct line the step is 0.05 radians. The step scales with the span, so at most 27
// angles are tried whatever the start.
constexpr float AngleStepShare = 0.036378272f;
constexpr float Gravity = 980.0f;

FVector HorizontalUnit(const FVector& From, const FVector& To)
{
    FVector D(To.X - From.X, To.Y - From.Y, 0.0f);
    const float L = std::sqrt(D.X * D.X + D.Y * D.Y);
    // Points right above one another have no horizontal direction; the X axis stands in and avoids
    // a division by zero.
    return L > 1e-6f ? D * (1.0f / L) : FVector(1.0f, 0.0f, 0.0f);
}

float HorizontalDistance(const FVector& A, const FVector& B)
{
    return std::sqrt((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y));
}
} // namespace

bool TraceThrowArc(const FVector& P, const FVector& Target, float A, float L, float G, float K,
                   const FAISegmentBlocked& Blocked)
{
    const float T = K * 0.1f;
    const FVector Dir = HorizontalUnit(P, Target);
    FVector Velocity = (Dir * std::cos(A) + FVector(0.0f, 0.0f, std::sin(A))) * (L * (1.0f - T * G * 0.22f));
    FVector Point = P;
    for (int32_t Step = 0; Step < 10; ++Step)
    {
        const FVector Next = Point + Velocity * T;
        // No test given means a clear arc; calling an empty std::function would throw.
        if (Blocked && Blocked(Point, Next))
            return false;
        Point = Next;
        // With K 2 and G 0.5, T is 0.2 and each step keeps 0.9 of the velocity.
        const float Keep = 1.0f - T * G;
        Velocity = FVector(Velocity.X * Keep, Velocity.Y * Keep, Velocity.Z * Keep - Gravity * T);
    }
    return true;
}

FAILaunch SolveGrenadeLaunch(const FVector& Target, FVector& AimOrigin, const FRotator& AimRotation,
                             const FVector& EyeLocation, const FAILaunchSettings& Settings,
                             const FAISegmentBlocked& Blocked)
{
    FAILaunch Launch;
    const float C = (AimOrigin - EyeLocation).Length();
    const FVector O = AimOrigin - RotatorToDirection(AimRotation) * C;
    // C must be measured before this write. The caller's origin changes even when no launch is
    // found.
    AimOrigin = O;
    const FVector Dir = HorizontalUnit(O, Target);
    // The low 16 bits are read as signed: pitch 61440 becomes -4096, about -0.39 radians.
    const float A0 = float(int16_t(uint16_t((Target - O).ToPitch() & 0xFFFF))) * 9.58738e-5f;
    const float Step = (SteepestAngle - A0) * AngleStepShare;
    if (!(Step > 0.0f))
        return Launch;
    for (float A = A0 + Step; A < SteepestAngle; A += Step)
    {
        const float CosA = std::cos(A), SinA = std::sin(A);
        const FVector P = O + (Dir * CosA + FVector(0.0f, 0.0f, SinA)) * C;
        const float R = HorizontalDistance(P, Target) + 50.0f;
        const float H = Target.Z - P.Z;
        // The squared speed of a drag-free arc, 490 being half of Gravity. At 45 degrees with H 0
        // and R 1000, Q is 980000, U about 990 and K about 1.43 seconds.
        const float Q = -490.0f * R * R / (CosA * (CosA * H - SinA * R));
        if (!(Q > 0.0f))
            continue;
        const float U = std::sqrt(Q);
        const float K = R / (CosA * U);
        const float Y = U / std::pow(1.0f - Settings.Drag * 0.25f, K);
        if (SinA < Settings.MinSine || SinA > Settings.MaxSine)
            continue;
        // Only upward angles are squared: a sine of 0.5 gives 2.25, one of -0.5 gives 0.5.
        float W = SinA + 1.0f;
        if (W > 1.0f)
            W *= W;
        const float L = W * Settings.LaunchSpeed;
        // Angles rise, so the first match is the lowest one that fits; the costlier trace runs
        // only once the speeds agree.
        if (std::fabs(Y - L) < 200.0f && TraceThrowArc(P, Target, A, L, Settings.Drag, K, Blocked))
        {
            Launch.Found = true;
            Launch.Speed = L * 1.07f;
            Launch.Pitch = int32_t(A * 10430.378f);
            return Launch;
        }
    }
    return Launch;
}
