#pragma once
// Pixel arithmetic of the text layout: font data and script scales can be
// anything, so conversions to whole pixels saturate instead of overflowing.

#include <cmath>
#include <cstdint>

// V truncated toward zero, clamped to the int range (NaN gives 0).
inline int32_t PixelInt(double V)
{
    if (!(V == V))
        return 0;
    if (V >= 2147483647.0)
        return INT32_MAX;
    if (V <= -2147483648.0)
        return INT32_MIN;
    return int32_t(V);
}

// A + B, clamped to the int range.
inline int32_t AddPixels(int32_t A, int64_t B)
{
    const int64_t Sum = int64_t(A) + B;
    return Sum > INT32_MAX ? INT32_MAX : Sum < INT32_MIN ? INT32_MIN : int32_t(Sum);
}

// The whole pixels a fractional carry has gathered: while the carry is above
// 1, one pixel and 1 less carry (in one step, so a huge carry cannot keep a
// loop going).
inline int32_t TakeCarriedPixels(float& Carry)
{
    if (!(Carry > 1.0f))
        return 0;
    const double Whole = std::ceil(double(Carry) - 1.0);
    Carry = float(double(Carry) - Whole);
    return PixelInt(Whole);
}
