#pragma once
// The fog blend a player controller keeps across frames, so that crossing
// into a zone of other fog fades the fog over the zone's blend time instead
// of switching it at once. The viewport's frame reads and writes it.

#include "core/math/Vector.h"

#include <cstdint>

struct FFogBlendState
{
    float BlendedStart = 0.0f;
    float BlendedEnd = 0.0f;
    FVector BlendedColor; // red, green, blue on a 0..255 scale
    float AlphaStart = 0.0f;
    float Clock = 0.0f;
    int32_t LastZone = 0;
    FVector LastCameraLocation;
    bool bEnabled = false;
    float LastEnd = 0.0f;
};
