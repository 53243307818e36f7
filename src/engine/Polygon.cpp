// Operations on polygon records.

#include "engine/Polygon.h"

#include <utility>

// Flips and measures polygons, clamping the vertex count to 16 so that the array is not overrun.
// Area sums a triangle fan from vertex 0 without halving: a unit square gives 1 + 1 = 2.
void FPoly::Reverse()
{
    Normal = -Normal;
    const int32_t Count = NumVertices < MaxVertices ? NumVertices : MaxVertices;
    for (int32_t Index = 0; Index < Count / 2; ++Index)
        std::swap(Vertices[Index], Vertices[Count - 1 - Index]);
}

float FPoly::Area() const
{
    const int32_t Count = NumVertices < MaxVertices ? NumVertices : MaxVertices;
    if (Count < 3)
        return 0.0f;
    float Sum = 0.0f;
    for (int32_t Index = 1; Index + 1 < Count; ++Index)
        Sum += ((Vertices[Index] - Vertices[0]) ^ (Vertices[Index + 1] - Vertices[0])).Length();
    return Sum;
}
