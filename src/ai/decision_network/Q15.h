#pragma once
// Q15 fixed point of the decision network: an unsigned 32-bit value in which
// 0x8000 is 1.0. Arithmetic wraps explicitly in uint32_t; every float to
// integer conversion goes through TruncateToInt, so NaN and out-of-range
// values have a defined result instead of undefined behaviour.

#include "core/math/MathUtil.h"

#include <cstdint>

inline constexpr uint32_t Q15One = 0x8000;

// int(x * 32768) toward zero, no clamping (callers clamp first). NaN and
// values beyond the int range give INT32_MIN reinterpreted as unsigned.
inline uint32_t FloatToQ15(float X)
{
    return uint32_t(TruncateToInt(double(X * 32768.0f)));
}

// a / b as Q15: 0x8000 when a > b, 0 when a < 0, else (a << 15) / b in
// unsigned arithmetic (64-bit when b exceeds 0x8000). Both operands zero
// give zero rather than a division by zero.
inline uint32_t RatioToQ15(int32_t A, int32_t B)
{
    if (A > B)
        return Q15One;
    if (A < 0)
        return 0;
    if (B == 0)
        return 0; // here A is 0 as well
    if (uint32_t(B) > Q15One)
        return uint32_t((uint64_t(uint32_t(A)) << 15) / uint64_t(uint32_t(B)));
    return (uint32_t(A) << 15) / uint32_t(B);
}

// (a * b) >> 15 with the left operand first reduced to its low 17 bits, in
// 32-bit unsigned arithmetic; chains are taken left to right.
inline constexpr uint32_t Q15Mul(uint32_t A, uint32_t B)
{
    return uint32_t((A & 0x1FFFFu) * B) >> 15;
}

template <typename... Rest>
inline constexpr uint32_t Q15Mul(uint32_t A, uint32_t B, Rest... More)
{
    return Q15Mul(Q15Mul(A, B), More...);
}

inline constexpr uint32_t Q15Flag(bool Condition)
{
    return Condition ? Q15One : 0u;
}

inline constexpr uint32_t Q15Max(uint32_t A, uint32_t B)
{
    return A > B ? A : B;
}

// Falling ramp of a time t over [a, b]: 0x8000 up to a, 0 from b, in between
// int((b - t) * Factor) with Factor = 32768 / (b - a) as the stored float.
inline uint32_t FallQ15(float T, float A, float B, float Factor)
{
    if (T <= A)
        return Q15One;
    if (T >= B)
        return 0;
    return uint32_t(TruncateToInt(double((B - T) * Factor)));
}

// Rising ramp of a time t over [a, b].
inline uint32_t RiseQ15(float T, float A, float B, float Factor)
{
    if (T <= A)
        return 0;
    if (T >= B)
        return Q15One;
    return uint32_t(TruncateToInt(double((T - A) * Factor)));
}

// Falls from 0x8000 at or below 0x2CCC to 0 at or above 0x3999.
inline uint32_t DownQ15(uint32_t V)
{
    if (V <= 0x2CCC)
        return Q15One;
    if (V >= 0x3999)
        return 0;
    return RatioToQ15(int32_t(0x3999 - V), 0x0CCD);
}

// Rises from 0 at or below 0x2CCC to 0x8000 at or above 0x3999.
inline uint32_t UpQ15(uint32_t V)
{
    if (V <= 0x2CCC)
        return 0;
    if (V >= 0x3999)
        return Q15One;
    return RatioToQ15(int32_t(V - 0x2CCC), 0x0CCD);
}

// An angle difference in rotation units wrapped into [-32768, 32767].
inline int32_t WrapAngleUnits(int32_t Units)
{
    const int32_t Low = int32_t(uint32_t(Units) & 0xFFFFu);
    return Low > 32767 ? Low - 65536 : Low;
}

// A wrapped angle difference in radians (the network's factor 3.14159).
inline float AngleUnitsToRadians(int32_t Units)
{
    return float(WrapAngleUnits(Units)) * 3.14159f * (1.0f / 32768.0f);
}
