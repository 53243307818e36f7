#include "core/math/MathUtil.h"

#include <bit>
#include <cmath>

namespace
{
// The start-up copy source of the math exceptions switch.
constexpr bool kMathExceptionsAtStartup = false;
} // namespace

bool GMathExceptionsEnabled = kMathExceptionsAtStartup;
float GPhysicsUnsetValue = kMathExceptionsAtStartup ? 0.0f : std::bit_cast<float>(0xFFC00000u);

int32_t TruncateToInt(double Value)
{
    // The range test is written so that NaN fails it.
    if (!(Value > -2147483649.0 && Value < 2147483648.0))
        return INT32_MIN;
    return int32_t(Value);
}

int32_t FloorToInt(float Value)
{
    return TruncateToInt(std::floor(double(Value)));
}

int32_t RoundToInt(float Value)
{
    return TruncateToInt(std::floor(double(Value + 0.5f)));
}

float SinOfFloat(float Radians)
{
    return std::sin(Radians);
}

float ArcCosine(float Value)
{
    return std::acos(Value);
}

int32_t MathErrorHandler(FMathErrorRecord* /*Error*/)
{
    return GMathExceptionsEnabled ? 1 : 0;
}
