/*
 * Adds rotators and moves angles or plain integers toward a target in limited steps. Sums work on
 * full 32-bit components, while the two turning helpers reduce both angles to 0..65535, pick a
 * direction and return a 16-bit result. Nothing is remembered between calls, so a gradual turn
 * feeds each result back in as the next Current.
 */
#include "core/math/Rotator.h"

#include "core/math/MathUtil.h"

namespace
{
// Unsigned addition wraps modulo 2^32 where signed overflow would be undefined; as 65,536 divides
// 2^32, the wrapped value is still the same angle.
int32_t WrapAdd(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) + uint32_t(B));
}

int32_t WrapSub(int32_t A, int32_t B)
{
    return int32_t(uint32_t(A) - uint32_t(B));
}
} // namespace

FRotator FRotator::operator+=(const FRotator& Other)
{
    Pitch = WrapAdd(Pitch, Other.Pitch);
    Yaw = WrapAdd(Yaw, Other.Yaw);
    Roll = WrapAdd(Roll, Other.Roll);
    return *this;
}

FRotator FRotator::operator-=(const FRotator& Other)
{
    Pitch = WrapSub(Pitch, Other.Pitch);
    Yaw = WrapSub(Yaw, Other.Yaw);
    Roll = WrapSub(Roll, Other.Roll);
    return *this;
}

FRotator FRotator::operator+(const FRotator& Other) const
{
    FRotator Result = *this;
    return Result += Other;
}

FRotator FRotator::operator-(const FRotator& Other) const
{
    FRotator Result = *this;
    return Result -= Other;
}

int32_t TurnAngleToward(int32_t Current, int32_t Target, float Step)
{
    const int32_t C = Current & 0xFFFF;
    const int32_t T = Target & 0xFFFF;
    if (T == C)
        return C;

    bool Up;
    int32_t Distance;
    if (T < C)
    {
        Up = C - T >= 32768; // half a turn goes the way that wraps past 0
        Distance = Up ? T - C + 65536 : C - T;
    }
    else
    {
        Up = T - C <= 32767;
        Distance = Up ? T - C : C - T + 65536;
    }

    if (!(Step < float(Distance)))
        return T;
    const float Moved = Up ? float(C) + Step : float(C) - Step;
    // Going down from 100 toward 65000 by 200 gives -100, which the mask turns into 65436.
    return TruncateToInt(Moved) & 0xFFFF;
}

// Target comes before Current here, the reverse of TurnAngleToward. An exact half turn takes the
// way that does not cross 0, so 0 to 32768 goes up.
int32_t TurnAngleTowardLimited(int32_t Target, int32_t Current, int32_t StepDown, int32_t StepUp)
{
    const int32_t C = Current & 0xFFFF;
    const int32_t T = Target & 0xFFFF;
    if (C == T)
        return C;

    // Magnitudes of the two limits, computed without overflow for INT32_MIN.
    const int64_t Up = StepUp < 0 ? -int64_t(StepUp) : int64_t(StepUp);
    const int64_t Down = StepDown < 0 ? -int64_t(StepDown) : int64_t(StepDown);
    auto Min = [](int64_t A, int64_t B) { return A < B ? A : B; };

    int64_t Result;
    if (C < T)
    {
        if (T - C <= 32768)
            Result = C + Min(T - C, Up);
        else
            Result = C - Min(C - T + 65536, Down);
    }
    else
    {
        if (C - T > 32768)
            Result = C + Min(T - C + 65536, Up);
        else
            Result = C - Min(C - T, Down);
    }
    return int32_t(Result & 0xFFFF);
}

int32_t StepIntToward(int32_t Current, int32_t Target, float Rate, float Scale)
{
    const float Limit = Rate * Scale;
    float Delta = float(int64_t(Target) - int64_t(Current));
    if (Delta > Limit)
        Delta = Limit;
    if (Delta < -Limit)
        Delta = -Limit;
    // The fraction is dropped: 10 toward 20 with a limit of 2.5 gives 12, and a limit below 1
    // leaves Current where it is.
    return int32_t(uint32_t(Current) + uint32_t(TruncateToInt(Delta)));
}
