/*
 * Builds byte colours from float channels and adds them without wrap-around.
 */
#include "core/math/Color.h"

#include <algorithm>
#include <cmath>

namespace
{
uint8_t ChannelFromLinear(float Value)
{
    const float Scaled = std::floor(Value * 255.0f);
    // The negated test also catches NaN; converting it or an out-of-range float to uint8_t would
    // be undefined.
    if (!(Scaled > 0.0f))
        return 0;
    if (Scaled >= 255.0f)
        return 255;
    return uint8_t(Scaled);
}
} // namespace

FColor FColor::FromLinear(float InR, float InG, float InB, float InA)
{
    return FColor(ChannelFromLinear(InR), ChannelFromLinear(InG), ChannelFromLinear(InB), ChannelFromLinear(InA));
}

FColor AddColorsSaturated(const FColor& A, const FColor& B)
{
    // Summing as int keeps 200 + 100 at 300, capped to 255.
    auto Add = [](uint8_t X, uint8_t Y) { return uint8_t(std::min(255, int(X) + int(Y))); };
    FColor Out;
    Out.R = Add(A.R, B.R);
    Out.G = Add(A.G, B.G);
    Out.B = Add(A.B, B.B);
    Out.A = Add(A.A, B.A);
    return Out;
}
