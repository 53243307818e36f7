#pragma once
// A sphere: centre X, Y, Z and radius W.

#include "core/math/Matrix.h"

struct FSphere : FVector
{
    float W = 0.0f;

    constexpr FSphere() = default;
    constexpr FSphere(const FVector& Center, float Radius) : FVector(Center), W(Radius) {}

    constexpr bool operator==(const FSphere& S) const { return X == S.X && Y == S.Y && Z == S.Z && W == S.W; }
    constexpr bool operator!=(const FSphere& S) const { return !(*this == S); }

    // Centre through M.TransformPoint; radius scaled by the longest of the
    // first three rows.
    FSphere TransformedBy(const FMatrix& M) const;
};
static_assert(sizeof(FSphere) == 16);

// Centre = middle of the points' bounding box, radius = the largest distance
// from it to a point, times 1.001. No points give (0, 0, 0, 0).
FSphere BoundingSphereOfPoints(int32_t Count, const FVector* Points);
