#include "core/math/Color.h"

#include <cmath>

namespace
{
uint8_t ChannelFromLinear(float Value)
{
    const float Scaled = std::floor(Value * 255.0f);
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
