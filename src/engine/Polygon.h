#pragma once
// A polygon record of the scene renderer: a base point, a normal and up to
// MaxVertices vertices with their count.

#include "core/math/Vector.h"

#include <cstdint>

struct FPoly
{
    static constexpr int32_t MaxVertices = 16;

    FVector Base;
    FVector Normal;
    FVector Vertices[MaxVertices];
    uint16_t NumVertices = 0;

    // Turns the polygon over: the normal is negated and the vertices run the
    // other way round.
    void Reverse();
    // Twice the area of a planar convex polygon (0 below three vertices).
    float Area() const;
};
